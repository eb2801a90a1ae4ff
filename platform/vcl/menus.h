#pragma once
// Popup menus of the VCL stand-in: a list of items shown at a screen point, each item chosen by click or by
// the keyboard. An owner-drawn menu leaves each item's height and its whole painting to the item's two
// events, as the VCL's OwnerDraw menus do; the width is the menu's (the widest caption plus margins). The
// menu is a Qt menu: keyboard navigation, hover and closing on a click outside are Qt's.
//
//   auto* menu = new vcl::TPopupMenu(form);
//   menu->OwnerDraw = true;
//   auto* item = new vcl::TMenuItem(menu);
//   item->SetCaption("Select All");
//   item->OnClick = ...;
//   item->OnMeasureItem = [](TObject*, TCanvas&, int& w, int& h) { h = 24; };
//   item->OnAdvancedDrawItem = [](TObject*, TCanvas& c, const TRect& r, TOwnerDrawState s) { ... };
//   menu->Add(item);
//   menu->Popup(x, y);   // returns at once; OnClick runs when the item is chosen
#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/controls.h"
#include "platform/vcl/graphics.h"

class QAction;
class QMenu;

namespace vcl {

using TOwnerDrawState = unsigned;
constexpr TOwnerDrawState odSelected = 0x1, odGrayed = 0x2, odDisabled = 0x4, odChecked = 0x8, odFocused = 0x10;

class TPopupMenu;

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  // Runs OnClick (what choosing the item does).
  void Click();

  TNotifyEvent OnClick;
  // Width comes in as the menu's measure of the caption; the handler may change both.
  std::function<void(TObject* sender, TCanvas& canvas, int& width, int& height)> OnMeasureItem;
  // Paints the whole item into rect (menu coordinates); the canvas's font is the menu's.
  std::function<void(TObject* sender, TCanvas& canvas, const TRect& rect, TOwnerDrawState state)> OnAdvancedDrawItem;

  TPopupMenu* Menu() const { return menu_; }
  QAction* Action() const { return action_; }

 private:
  friend class TPopupMenu;
  void Sync();
  std::string caption_;
  bool enabled_ = true;
  bool visible_ = true;
  TPopupMenu* menu_ = nullptr;
  QAction* action_ = nullptr;
};

class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* owner);
  ~TPopupMenu() override;

  bool OwnerDraw = false;
  // The font captions are measured and drawn with (Size in points at Font.PixelsPerInch).
  TFont Font;

  // Appends an item (made with any owner; the menu shows it until it is freed).
  void Add(TMenuItem* item);
  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const { return items_[static_cast<size_t>(index)]; }

  // Runs OnPopup, then shows the menu with its top-left corner at the screen point and returns at once.
  void Popup(int x, int y);
  void CloseMenu();
  bool IsShown() const;
  // Before the menu shows: the place to bring items and font up to date.
  TNotifyEvent OnPopup;

  // The item's rectangle in the menu's own coordinates (empty for a hidden item). Laid out on first use.
  TRect ItemRect(int index) const;
  QMenu* MenuWidget() const { return menu_; }

 private:
  friend class TMenuItem;
  void Remove(TMenuItem* item);
  std::vector<TMenuItem*> items_;
  QMenu* menu_ = nullptr;
};

}  // namespace vcl
