// Entry points of the window's other work that the form's life cycle, frame, panels, menus and the Mac-iPod
// path already call: the helper programs and their messages, the tree's branches and clicks, the device
// search and the copy. Each is an empty shell here, doing nothing and reporting nothing found (a few keep
// the little state their callers rely on, and the tree's getters do what the views need of them), and moves
// to its concern's own file (helper_programs.cpp, source_tree.cpp, device_detection.cpp, device_copy.cpp)
// when that work is built.
#include <algorithm>

#include "backups/backup_info.h"
#include "foundation/debug_log.h"
#include "foundation/itunes_cache_info.h"
#include "mainwindow/device_kind.h"
#include "mainwindow/main_form.h"

namespace lumora {

// ---- Helper programs and message dispatch
win::HWND TFormMain::GetConnectorWindow() { return 0; }
void TFormMain::StopConnector() {}
void TFormMain::StopConverter() {}
void TFormMain::StopThumbDecoder() {}
win::HWND TFormMain::GetThumbDecoderWindow() { return 0; }
void TFormMain::StartUpdateCheck(bool) {}
// For now only the archive tool's reports are handled.
win::LRESULT TFormMain::WMCopyData(win::WPARAM, win::LPARAM lParam) {
  const auto* data = reinterpret_cast<const win::COPYDATASTRUCT*>(lParam);
  return data ? WMArchiveToolReport(*data) : 0;
}
void TFormMain::WMUpdateCheckReply(win::WPARAM) {}
void TFormMain::WMProgressPosition(win::WPARAM) {}
void TFormMain::WMProgressMax(win::WPARAM) {}
void TFormMain::WMProgressStep() {}

// ---- Source tree
void TFormMain::FillBackupsTree(bool) {}
void TFormMain::FillCacheTree() {}
void TFormMain::AddTreeRootButtons() {}
void TFormMain::TreeNodeClick(vcl::TObject*) {}

bool TFormMain::GetCurrentBackupInfo(TBackupInfo*& BackupInfo) {
  BackupInfo = FCurrentTreeViewPanel ? FCurrentTreeViewPanel->DataObject<TBackupInfo>() : nullptr;
  return BackupInfo != nullptr;
}

bool TFormMain::GetCurrentiTunesCacheInfo(TiTunesCacheInfo*& iTunesCacheInfo) {
  iTunesCacheInfo = FCurrentTreeViewPanel ? FCurrentTreeViewPanel->DataObject<TiTunesCacheInfo>() : nullptr;
  return iTunesCacheInfo != nullptr;
}

bool TFormMain::GetCurrentiDevice(TiDevice*& Device) {
  Device = nullptr;
  if (!FCurrentTreeViewPanel) return false;
  switch (FCurrentTreeViewPanel->PanelType()) {
    case tptiDevice: Device = iDevicePhone.get(); break;
    case tptiTunes: Device = iDeviceiTunesBackup.get(); break;
    case tptiTunesCache: Device = iDeviceiTunesCache.get(); break;
    default: DebugLog("GetCurrentiDevice Error", 1); break;
  }
  return Device != nullptr;
}

void TFormMain::AddCacheFolderNode(const std::string& Folder, PTreeViewPanel& Node) {
  Node = nullptr;
  const int at = FiTunesCachePaths->IndexOf(Folder);
  if (at >= 0) {
    Node = dynamic_cast<PTreeViewPanel>(FiTunesCachePaths->Objects(at));
    return;
  }
  auto info = std::make_unique<TiTunesCacheInfo>();
  info->Path = Folder;
  Node = AddTreeNode(FiTunesCacheTreeViewPanel, tptiTunesCache, Folder, "", "", true,
                     std::make_unique<TCacheNodeData>(std::move(info)));
  FiTunesCachePaths->AddObject(Folder, Node);
}

void TFormMain::HideTreePopups() {
  for (TiPhonePopupPanel* popup : {TreeviewFolderPopup, TreeviewiTunesPopup, TreeviewiTunesCachePopup}) popup->Hide();
  for (TOrbPanel* panel : {PanelDetectiDevices, PaneliTunesCacheSearch}) {
    panel->HideForOtherPanel = false;
    ShowOverlayPanel(false, true, panel);
  }
}

// ---- Device detection, the Mac-iPod scan's end
// Only the Mac-formatted iPod's part so far: in a run with "-a", the drive scan.
void TFormMain::LookingForiDevices(const TiDeviceTypeArray& Kinds) {
  if (std::find(Kinds.begin(), Kinds.end(), itiPodMAC) == Kinds.end() || !FRunAsAdmin) return;
  FiPodMacConnectType = icDetecting;
  SetConnectionStatusTexts(icDetecting, itiPodMAC);
  StartMaciPodScan();
}
void TFormMain::ShowConnectionStatusPanel(const std::string&, const std::string&) {}
void TFormMain::WMDeviceChange(win::WPARAM) {}
void TFormMain::ButtoniDeviceInfoWaitingGuideiPodActionClick(vcl::TObject*) {}
void TFormMain::ButtoniDeviceInfoWaitingGuideiPodMacActionClick(vcl::TObject*) {}
// The model's kind and the rows' states only; the texts, captions and notices come with the detection.
void TFormMain::ChangeiDeviceType(TiDevice* Device, TiDeviceType NewKind) {
  auto row = [this](TiDeviceType kind) -> TiDeviceConnectType* {
    switch (kind) {
      case itiPodTouch:
      case itiPhone:
      case itiPad: return &FiPhoneConnectType;
      case itiPodWindows: return &FiPodWindowsConnectType;
      case itiPodMAC: return &FiPodMacConnectType;
      default: return nullptr;
    }
  };
  if (NewKind == itNone && Device->iDeviceType() != itNone)
    for (TiDeviceConnectType* state : {&FiPhoneConnectType, &FiPodWindowsConnectType, &FiPodMacConnectType})
      *state = icDisconnected;
  Device->SetiDeviceType(NewKind);
  if (TiDeviceConnectType* state = row(NewKind)) *state = icConnected;
}
void TFormMain::SetConnectionStatusTexts(TiDeviceConnectType, TiDeviceType) {}
void TFormMain::ShowMoreThanOneDeviceNotice(TiDeviceType) {}
void TFormMain::GetiDeviceTypeName(TiDeviceType Kind, std::string& Name) {
  if (const char* name = iDeviceKindDisplayName(Kind)) Name = name;
}

// ---- Copy (the menus' Copy and Stop items call them)
void TFormMain::CopyOutPhotoClick(vcl::TObject*) {}
void TFormMain::StopCopyPhotoClick(vcl::TObject*) {}

}  // namespace lumora
