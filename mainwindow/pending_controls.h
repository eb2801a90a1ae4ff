#pragma once
// Stand-ins for three controls of the library that are still being written: the Orb string grid, the
// speech-bubble popup and the source-tree node. Each is a plain skinned panel carrying the control's name, its
// 96-DPI size and the few members the main window already uses, so that the form is built, named and laid out
// as it will be. When a control lands: include its header in main_form.h, delete its stand-in and alias here,
// and adapt the calls the compiler points at.
#include <cstdint>
#include <typeinfo>
#include <string>
#include <vector>

#include "controls/orb_panel.h"

namespace lumora {

// ---- Orb string grid: album list, cache-search results, backups list.
class TStringGridStandIn : public TOrbPanel {
 public:
  explicit TStringGridStandIn(vcl::TComponent* AOwner);
  // A DPI change of the container rescales it like any panel of the library.
  const std::type_info& DPIClass() const override { return typeid(TStringGridStandIn); }
};
using TOrbStringGrid = TStringGridStandIn;

// ---- Speech-bubble popup of the source tree.
class TPopupStandIn : public TOrbPanel {
 public:
  explicit TPopupStandIn(vcl::TComponent* AOwner);
  // A DPI change of the container rescales it like any panel of the library.
  const std::type_info& DPIClass() const override { return typeid(TPopupStandIn); }
};
using TiPhonePopupPanel = TPopupStandIn;

// ---- Source-tree node.
enum TTreeViewPanelType {
  tptiDeviceParent,
  tptFolderParent,
  tptiTunesParent,
  tptiTunesCacheParent,
  tptiDevice,
  tptFolder,
  tptiTunes,
  tptiTunesCache,
  tptPadding
};

class TTreeNodeStandIn : public TOrbPanel {
 public:
  explicit TTreeNodeStandIn(vcl::TComponent* AOwner);
  // The tree lays its nodes out again after a DPI change (the node measures itself on its next paint).
  const std::type_info& DPIClass() const override { return typeid(void); }
  void CalcSize(int DefaultWidth) { SetWidth(DefaultWidth); }
  std::string Text, SubText;
  TTreeViewPanelType PanelType = tptPadding;
  TTreeNodeStandIn* FatherNode = nullptr;
  std::vector<TTreeNodeStandIn*> FChildNodes;
  void* Data = nullptr;
  std::string ResourceNameBack;
  bool IsCurrentShow() const { return FIsCurrentShow; }
  void SetIsCurrentShow(bool value);
  bool EjectPress() const { return false; }
  vcl::TNotifyEvent OnNormalClick;

 protected:
  void Paint() override;

 private:
  void PaintMask(vcl::TCanvas& c);
  bool FIsCurrentShow = false;
};
using TTreeViewPanel = TTreeNodeStandIn;
using PTreeViewPanel = TTreeViewPanel*;

}  // namespace lumora
