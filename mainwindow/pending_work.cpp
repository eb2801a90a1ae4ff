// Entry points of the window's other work that the form already calls: the device copy's replies, the
// Mac-iPod scan, the device-info panel, loading a source, the backups grid, the cache panels and the views
// a device read ends with. Each is an empty shell here, doing nothing and reporting nothing found, and moves
// to its concern's own file (device_copy.cpp, mac_ipod.cpp, device_info_panel.cpp, load_source.cpp,
// caches_backups.cpp, tabs_albums.cpp, thumbnails.cpp) when that work is built.
#include "mainwindow/main_form.h"

namespace lumora {

// ---- The device copy's replies
void TFormMain::iPhoneCopyReply(win::DWORD, const std::string&) {}

// ---- The Mac-iPod scan: its end, its reports, its stop
void TFormMain::WMHFSScanDone(win::WPARAM) {}
void TFormMain::StartMaciPodScan() {}
void TFormMain::StopMaciPodScan(bool) {}
void TFormMain::SetMaciPodExtractMax(int64_t) {}
void TFormMain::SetMaciPodExtractPosition(int64_t) {}
win::LRESULT TFormMain::WMArchiveToolReport(const win::COPYDATASTRUCT&) { return 0; }
void TFormMain::MaciPodFound(const std::string&) {}
void TFormMain::MaciPodExtractEnded(const std::string&) {}
void TFormMain::OfferMaciPodRestart() {}

// ---- Device-info panel
void TFormMain::CheckAppleMobileDeviceSupport() {}
void TFormMain::InitDeviceInfoGuide() {}

// ---- Loading a source, the backups grid, the cache and folder panels
void TFormMain::TreeViewPanelClick(PTreeViewPanel) {}
void TFormMain::RenameCorruptBackup() {}
void TFormMain::FillBackupManageGrid() {}
void TFormMain::ShowiTunesCachePanel() {}
void TFormMain::ShowFolderPanel() {}

// ---- The frame of a view's load and the views a device read ends with
void TFormMain::BeginLoading(const std::string&, int8_t&, int8_t&) {}
void TFormMain::ShowPhotosView(const std::string&, bool) {}
void TFormMain::BuildMainTabs() {}
void TFormMain::FillAlbumGrid(bool, const std::vector<TPhotosAlbumType>&) {}
void TFormMain::ShowAllAlbumGridPhotos(std::string&) {}
void TFormMain::ShowiPodCameraRoll(std::string&) {}

}  // namespace lumora
