#pragma once
// TOrbPopupMenu and TOrbMenuItem: the program's popup menus. Owner-drawn menus of the platform (the owner's
// measure and draw events give every item its height and its look); the names keep the control library's.
#include "platform/vcl/menus.h"

namespace lumora {

class TOrbMenuItem : public vcl::TMenuItem {
 public:
  using vcl::TMenuItem::TMenuItem;
};

class TOrbPopupMenu : public vcl::TPopupMenu {
 public:
  explicit TOrbPopupMenu(vcl::TComponent* AOwner) : vcl::TPopupMenu(AOwner) { OwnerDraw = true; }
};

}  // namespace lumora
