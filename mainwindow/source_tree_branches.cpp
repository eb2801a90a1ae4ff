// The source tree's branches and what the user does with them: the backups branch and the cache branch
// filled from their lists, the buttons on the roots, a click on a node (its right-hand arrow opens the node's
// popup, anywhere else loads its source), the popups' items, what the current node stands for, and the mouse
// wheel over the tree.
#include <QEvent>
#include <QWheelEvent>
#include <QWidget>
#include <cmath>

#include "backups/backup_info.h"
#include "backups/itunes_backups_manager.h"
#include "controls/control_common.h"
#include "foundation/common_controller.h"
#include "foundation/common_functions.h"
#include "foundation/debug_log.h"
#include "foundation/driver_info.h"
#include "foundation/gui/gui_bridge.h"
#include "foundation/gui/resources.h"
#include "foundation/itunes_cache_info.h"
#include "foundation/shared_settings.h"
#include "mainwindow/cache_path_file.h"
#include "mainwindow/form_building.h"
#include "mainwindow/main_form.h"
#include "mainwindow/source_rules.h"
#include "platform/win/shell.h"

namespace lumora {

struct TFormMain::TTreeBranchesState {
  std::string PopupFolder;  // the folder the open popup's item shows
  std::unique_ptr<QObject> WheelFilter;

  static void InitTreeHandlers(TFormMain& F);
};

const std::string& TFormMain::TreePopupFolder() const { return FTreeBranches->PopupFolder; }

namespace {

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The wheel over the tree goes through the form's handler; what it leaves (less than half a notch, as a
// touchpad sends) scrolls as the scroll box would.
class TTreeWheelFilter : public QObject {
 public:
  explicit TTreeWheelFilter(TFormMain* form) : FForm(form) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    bool handled = false;
    FForm->FormMouseWheel(static_cast<QWheelEvent*>(event)->angleDelta().y(), handled);
    return handled;
  }

 private:
  TFormMain* FForm;
};
}  // namespace

// ---- Branches -----------------------------------------------------------------------------------------------
void TFormMain::RemoveChildNodes(PTreeViewPanel Root) {
  if (!Root) return;
  std::vector<TTreeViewPanel*> children = Root->ChildNodes();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (*it == FCurrentTreeViewPanel) FCurrentTreeViewPanel = nullptr;
    delete *it;
  }
  Root->ChildNodes().clear();
  LayoutTree(Root, Root->Top() + Root->Height() + ScrollBoxLeft->VertScrollBar.Position(), false);
}

void TFormMain::FillBackupsTree(bool Refresh) {
  if (!FiTunesTreeViewPanel) return;
  ScrollBoxLeft->DisableAlign();
  RemoveChildNodes(FiTunesTreeViewPanel);
  AddTreeNode(FiTunesTreeViewPanel, TSourceNode::snPadding, "", "", "", true, {});
  std::vector<TBackupInfo*> backups;
  // Oldest first: each node goes on top of the branch, so the newest backup ends up first.
  if (iTunesBackupsManager) iTunesBackupsManager->GetiTunesBackupInfos(Refresh, false, true, backups);
  const bool hours24 = settings::TimeFormat24();
  int added = 0;
  for (TBackupInfo* backup : backups) {
    if (!backup->ExistMedia()) continue;
    AddTreeNode(FiTunesTreeViewPanel, TSourceNode::snBackup, backup->GetDeviceDisplayName(),
                BackupListDateText(backup->BackupUnixTime(), hours24), "", true, TTreeNodeData::Referring(backup));
    ++added;
  }
  if (added == 0)
    AddTreeNode(FiTunesTreeViewPanel, TSourceNode::snBackup, "No iTunes backup file", "", "iTunes backup files", true,
                {});
  ScrollBoxLeft->EnableAlign();
}

void TFormMain::AddCacheFolderNode(const std::string& Folder, PTreeViewPanel& Node) {
  int index = -1;
  for (int i = 0; i < FiTunesCachePaths->Count() && index < 0; ++i)
    if (SameCachePath(FiTunesCachePaths->Strings(i), Folder)) index = i;
  if (index >= 0) {
    Node = dynamic_cast<PTreeViewPanel>(FiTunesCachePaths->Objects(index));
    return;
  }
  // The "No iTunes Cache" line would still say so beside the first cache listed: it goes.
  std::vector<TTreeViewPanel*> placeholders;
  for (PTreeViewPanel child : FiTunesCacheTreeViewPanel->ChildNodes())
    if (SourceNodeOf(*child) == TSourceNode::snCache && !child->DataObject<TiTunesCacheInfo>())
      placeholders.push_back(child);
  for (PTreeViewPanel placeholder : placeholders) {
    if (placeholder == FCurrentTreeViewPanel) FCurrentTreeViewPanel = nullptr;
    std::erase(FiTunesCacheTreeViewPanel->ChildNodes(), placeholder);
    delete placeholder;
  }
  // The list file keeps each folder with "*0" after it (cache_path_file.h); the entry is the folder.
  const int added = FiTunesCachePaths->Add(Folder);
  auto info = std::make_unique<TiTunesCacheInfo>();
  info->Path = Folder;
  Node = AddTreeNode(FiTunesCacheTreeViewPanel, TSourceNode::snCache, Folder, "", "", true,
                     TTreeNodeData::Owning(std::move(info)));
  FiTunesCachePaths->SetObjects(added, Node);
}

void TFormMain::FillCacheTree() {
  if (!FiTunesCacheTreeViewPanel) return;
  ScrollBoxLeft->DisableAlign();
  AddTreeNode(FiTunesCacheTreeViewPanel, TSourceNode::snPadding, "", "", "", true, {});
  for (int i = 0; i < FiTunesCachePaths->Count(); ++i) {
    const std::string folder = FiTunesCachePaths->Strings(i);
    auto info = std::make_unique<TiTunesCacheInfo>();
    info->Path = folder;
    PTreeViewPanel node = AddTreeNode(FiTunesCacheTreeViewPanel, TSourceNode::snCache, folder, "", "", true,
                                      TTreeNodeData::Owning(std::move(info)));
    FiTunesCachePaths->SetObjects(i, node);
  }
  if (FiTunesCachePaths->Count() == 0)
    AddTreeNode(FiTunesCacheTreeViewPanel, TSourceNode::snCache, "No iTunes Cache", "", "", true, {});
  ScrollBoxLeft->EnableAlign();
}

// ---- Buttons of the roots ---------------------------------------------------------------------------------
void TFormMain::AddTreeRootButtons() {
  TTreeBranchesState::InitTreeHandlers(*this);
  const double f = DPIAdjust();
  const bool scrolls = ScrollBoxLeft->VertScrollBar.Range() >= ScrollBoxLeft->Height() - vcl::RoundHalfEven(f * 12);
  const int width = vcl::RoundHalfEven(f * 44) + (scrolls ? settings::VScrollBarWidth() : 0);
  auto add = [&](PTreeViewPanel root, const std::string& text, const std::string& svg, vcl::TNotifyEvent click) {
    if (!root) return;
    auto* button = new TButton5(root);
    button->SetParent(root);
    button->SetBounds(root->Width() - width, 0, width, root->Height());
    button->SetAlign(vcl::alRight);
    // The skin drawn for the factor, in nine slices: its rounded edge stays sharp at every size.
    if (auto* strip = GetResourceBMP("Button5_Manage", isptApp)) button->SetGlyph(*strip);
    button->SetGlyphStyle(gsSplit);
    build::SetButtonFonts(button, 8, vcl::RGB(117, 117, 117), vcl::RGB(117, 117, 117), vcl::RGB(117, 117, 117),
                          vcl::fsBold);
    button->SetButtonText(text);
    // An icon alone stands in the middle: it is placed left of the (empty) text's centre by half its width.
    if (!svg.empty()) button->SetSVGIconRecord(svg, "", "", "", -8, 0, 16, 16);
    button->SetName("ManageButton" + std::to_string(button->GetHashCode(true)));
    button->OnClick = std::move(click);
    TCommonController::GetInstance()->AddControlNeedMask(button->Name(), AsIControl(button));
  };
  add(FiDeviceTreeViewPanel, "", "link-45deg.svg", [this](vcl::TObject*) { ShowConnectionStatusPanel("", ""); });
  add(FiTunesCacheTreeViewPanel, "  Add...  ", "", [this](vcl::TObject*) {
    if (!FActivity.Busy()) ShowiTunesCachePanel();
  });
  add(FFolderTreeViewPanel, "  More...  ", "", [this](vcl::TObject*) { ShowFolderPanel(); });
}

// ---- Clicks and popups ------------------------------------------------------------------------------------
void TFormMain::TTreeBranchesState::InitTreeHandlers(TFormMain& F) {
  F.TreeviewiTunesPopup->OnClick = [&F](vcl::TObject*) {
    const int pressed = F.TreeviewiTunesPopup->PressIndex();
    F.TreeviewiTunesPopup->HideWindow();
    if (pressed == 1 && !F.FTreeBranches->PopupFolder.empty()) win::ShellSelectFile(F.FTreeBranches->PopupFolder);
  };
  F.TreeviewiTunesCachePopup->OnClick = [&F](vcl::TObject*) {
    const int pressed = F.TreeviewiTunesCachePopup->PressIndex();
    F.TreeviewiTunesCachePopup->HideWindow();
    if (pressed == 1 && !F.FTreeBranches->PopupFolder.empty()) win::ShellSelectFile(F.FTreeBranches->PopupFolder);
  };
  // The folder nodes' popup has no work of its own.
  F.TreeviewFolderPopup->OnClick = [&F](vcl::TObject*) { F.TreeviewFolderPopup->HideWindow(); };
  if (!F.FTreeBranches->WheelFilter) {
    F.FTreeBranches->WheelFilter = std::make_unique<TTreeWheelFilter>(&F);
    F.ScrollBoxLeft->Widget()->installEventFilter(F.FTreeBranches->WheelFilter.get());
  }
}

void TFormMain::HideTreePopups() {
  for (TiPhonePopupPanel* popup : {TreeviewFolderPopup, TreeviewiTunesPopup, TreeviewiTunesCachePopup})
    popup->HideWindow();
  for (TOrbPanel* panel : {PanelDetectiDevices, PaneliTunesCacheSearch}) {
    if (panel->Visible()) ShowOverlayPanel(false, true, panel);
    panel->HideForOtherPanel = false;
  }
  ImageiDeviceConnectionArrow->Hide();
}

void TFormMain::TreeNodeClick(vcl::TObject* Sender) {
  auto* node = dynamic_cast<TTreeViewPanel*>(Sender);
  if (!TreeTakesClicks()) return;
  HideTreePopups();
  if (FActivity.Busy() || !node) return;
  // The arrow at the right end of a backup or cache node opens its popup; the placeholders ("No iTunes backup
  // file") have neither arrow nor popup.
  TiPhonePopupPanel* popup = nullptr;
  FTreeBranches->PopupFolder.clear();
  if (node->EjectPress()) {
    if (const TBackupInfo* backup =
            SourceNodeOf(*node) == TSourceNode::snBackup ? node->DataObject<TBackupInfo>() : nullptr) {
      FTreeBranches->PopupFolder = WithoutTrailingSlash(backup->BackupPath());
      popup = TreeviewiTunesPopup;
    } else if (const TiTunesCacheInfo* cache =
                   SourceNodeOf(*node) == TSourceNode::snCache ? node->DataObject<TiTunesCacheInfo>() : nullptr) {
      FTreeBranches->PopupFolder = WithoutTrailingSlash(cache->Path);
      popup = TreeviewiTunesCachePopup;
    } else if (SourceNodeOf(*node) == TSourceNode::snFolder) {
      return;
    }
  }
  if (!popup) {
    TreeViewPanelClick(node);
    return;
  }
  // The popup points at the press, level with the node.
  popup->SetPos(node->BackupMouseXPos - Left(), node->Top() + node->Parent()->Top());
  popup->ShowWindow();
}

// ---- What the current node stands for ------------------------------------------------------------------------
bool TFormMain::GetCurrentBackupInfo(TBackupInfo*& BackupInfo) {
  BackupInfo = FCurrentTreeViewPanel ? FCurrentTreeViewPanel->DataObject<TBackupInfo>() : nullptr;
  return BackupInfo != nullptr;
}

bool TFormMain::GetCurrentDriveInfo(TDriverInfo*& DriverInfo) {
  DriverInfo = FCurrentTreeViewPanel ? FCurrentTreeViewPanel->DataObject<TDriverInfo>() : nullptr;
  return DriverInfo != nullptr;
}

bool TFormMain::GetCurrentiTunesCacheInfo(TiTunesCacheInfo*& iTunesCacheInfo) {
  iTunesCacheInfo = FCurrentTreeViewPanel ? FCurrentTreeViewPanel->DataObject<TiTunesCacheInfo>() : nullptr;
  return iTunesCacheInfo != nullptr;
}

bool TFormMain::GetCurrentiDevice(TiDevice*& Device) {
  Device = nullptr;
  if (!FCurrentTreeViewPanel) return false;
  switch (SourceNodeOf(*FCurrentTreeViewPanel)) {
    case TSourceNode::snDevice: Device = iDevicePhone.get(); break;
    case TSourceNode::snBackup: Device = iDeviceiTunesBackup.get(); break;
    case TSourceNode::snCache: Device = iDeviceiTunesCache.get(); break;
    case TSourceNode::snFolder:
    case TSourceNode::snDeviceRoot:
    case TSourceNode::snFolderRoot:
    case TSourceNode::snBackupsRoot:
    case TSourceNode::snCachesRoot:
    case TSourceNode::snPadding: DebugLog("GetCurrentiDevice Error", 1); break;
  }
  return Device != nullptr;
}

// ---- Wheel ------------------------------------------------------------------------------------------------
void TFormMain::FormMouseWheel(int WheelDelta, bool& Handled) {
  if (!ScrollBoxLeft->Visible() || !IsMouseOverControl(AsIControl(ScrollBoxLeft))) return;
  const int lines = vcl::RoundHalfEven(std::abs(WheelDelta) / 120.0);
  if (lines <= 0) return;
  vcl::TControlScrollBar& bar = ScrollBoxLeft->VertScrollBar;
  for (int i = 0; i < lines; ++i) bar.SetPosition(bar.Position() + (WheelDelta > 0 ? -bar.Increment : bar.Increment));
  Handled = true;
}

}  // namespace lumora
