// Entry points of the window's other work that the form's life cycle, frame and panels already call: the
// helper programs and their messages, the tree's branches and clicks, the device search, the device-info
// panel, loading a source and the backups grid. Each is an empty shell here, doing nothing and reporting
// nothing found, and moves to its concern's own file (helper_programs.cpp, source_tree.cpp,
// device_detection.cpp, device_info_panel.cpp, load_source.cpp, caches_backups.cpp) when that work is built.
#include "mainwindow/device_kind.h"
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
void TFormMain::ButtoniDeviceInfoWaitingGuideiPodActionClick(vcl::TObject*) {}
void TFormMain::ButtoniDeviceInfoWaitingGuideiPodMacActionClick(vcl::TObject*) {}
void TFormMain::GetiDeviceTypeName(TiDeviceType Kind, std::string& Name) {
  if (const char* name = iDeviceKindDisplayName(Kind)) Name = name;
}

// ---- Thumbnail views and selection (the menus' items call them)
void TFormMain::SelectAllClick(vcl::TObject*) {}
void TFormMain::InvertSelectClick(vcl::TObject*) {}
void TFormMain::ClearSelectClick(vcl::TObject*) {}

// ---- Copy (the menus' Copy and Stop items call them)
void TFormMain::CopyOutPhotoClick(vcl::TObject*) {}
void TFormMain::StopCopyPhotoClick(vcl::TObject*) {}

// ---- Loading a source, the backups grid
void TFormMain::TreeViewPanelClick(PTreeViewPanel) {}
void TFormMain::RenameCorruptBackup() {}
void TFormMain::FillBackupManageGrid() {}

}  // namespace lumora
