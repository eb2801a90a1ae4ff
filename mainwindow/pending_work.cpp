// Entry points of the window's other work that the form's life cycle, frame and panels already call: the
// helper programs and their messages, the tree's branches and clicks, the device search, the device-info
// panel. Each is an empty shell here, doing nothing and reporting nothing found, and moves to its concern's
// own file (helper_programs.cpp, source_tree.cpp, device_detection.cpp, device_info_panel.cpp) when that
// work is built; the tree's getters and the device kind below do what the views need of them meanwhile.
#include "backups/backup_info.h"
#include "foundation/debug_log.h"
#include "foundation/itunes_cache_info.h"
#include "mainwindow/main_form.h"

namespace lumora {

// ---- Helper programs and message dispatch
win::HWND TFormMain::GetConnectorWindow() { return 0; }
void TFormMain::StopConnector() {}
void TFormMain::StopConverter() {}
void TFormMain::StopThumbDecoder() {}
void TFormMain::StartUpdateCheck(bool) {}
win::LRESULT TFormMain::WMCopyData(win::WPARAM, win::LPARAM) { return 0; }
void TFormMain::WMUpdateCheckReply(win::WPARAM) {}
void TFormMain::WMProgressPosition(win::WPARAM) {}
void TFormMain::WMProgressMax(win::WPARAM) {}
void TFormMain::WMProgressStep() {}

// ---- Source tree
void TFormMain::FillBackupsTree(bool) {}
void TFormMain::FillCacheTree() {}
void TFormMain::AddTreeRootButtons() {}
void TFormMain::TreeNodeClick(vcl::TObject*) {}

// ---- Device detection, the Mac-iPod scan's end
void TFormMain::LookingForiDevices(const TiDeviceTypeArray&) {}
void TFormMain::ShowConnectionStatusPanel(const std::string&, const std::string&) {}
void TFormMain::WMDeviceChange(win::WPARAM) {}
void TFormMain::WMHFSScanDone(win::WPARAM) {}

// ---- Device-info panel
void TFormMain::CheckAppleMobileDeviceSupport() {}
void TFormMain::InitDeviceInfoGuide() {}

// ---- The tree's getters, cache folders and popups, the device kind (what loading a source and the views
// need of them until the tree's and the detection's own work replaces these).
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

void TFormMain::ChangeiDeviceType(TiDevice* Device, TiDeviceType NewKind) {
  if (!Device) return;
  if (NewKind == itNone && Device->iDeviceType() != itNone) {
    SetShowCopySizeProgress(false);
    Device->ClearPhotoSettings();
    FillAlbumGrid(true, {});
  }
  Device->SetiDeviceType(NewKind);
}

void TFormMain::GetiDeviceTypeName(TiDeviceType Kind, std::string& Name) {
  switch (Kind) {
    case itiPodTouch: Name = "iPod Touch"; break;
    case itiPhone: Name = "iPhone"; break;
    case itiPad: Name = "iPad"; break;
    case itiPodMAC: Name = "Mac Formatted iPod"; break;
    case itiPodWindows: Name = "iPod"; break;
    case itNone: Name.clear(); break;
    default: break;
  }
}

win::HWND TFormMain::GetThumbDecoderWindow() { return 0; }

}  // namespace lumora
