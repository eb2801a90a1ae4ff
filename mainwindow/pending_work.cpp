// Entry points of the window's other work that the form already calls: the device copy's replies, loading a
// source, the backups grid, the cache panels, the views a device read ends with and the copy. Each is an empty
// shell here, doing nothing and reporting nothing found (a few keep the little state their callers rely on),
// and moves to its concern's own file (device_copy.cpp, load_source.cpp, caches_backups.cpp, tabs_albums.cpp,
// thumbnails.cpp) when that work is built.
#include "mainwindow/main_form.h"

namespace lumora {

// ---- The device copy's replies
void TFormMain::iPhoneCopyReply(win::DWORD, const std::string&) {}

// ---- Thumbnail views and selection (the menus' items call them)
void TFormMain::SelectAllClick(vcl::TObject*) {}
void TFormMain::InvertSelectClick(vcl::TObject*) {}
void TFormMain::ClearSelectClick(vcl::TObject*) {}

// ---- Main tabs and albums (reading a Mac-formatted iPod ends with them)
void TFormMain::BeginLoading(const std::string& Caption, int8_t& SectionIndex, int8_t& Percent) {
  ShowLoadingPanel(true, Caption);
  Notifier->SetupSection(SectionIndex, Percent);
}
void TFormMain::BuildMainTabs() {}
void TFormMain::FillAlbumGrid(bool, const std::vector<TPhotosAlbumType>&) {}
void TFormMain::ShowAllAlbumGridPhotos(std::string&) {}
void TFormMain::ShowiPodCameraRoll(std::string&) {}
void TFormMain::ShowPhotosView(const std::string& Message, bool) {
  ShowLoadingPanel(false, "");
  ShowStatusText(Message);
}

// ---- Copy (the menus' Copy and Stop items call them)
void TFormMain::CopyOutPhotoClick(vcl::TObject*) {}
void TFormMain::StopCopyPhotoClick(vcl::TObject*) {}

// ---- Loading a source, the backups grid, the cache and folder panels
void TFormMain::TreeViewPanelClick(PTreeViewPanel) {}
void TFormMain::RenameCorruptBackup() {}
void TFormMain::FillBackupManageGrid() {}
void TFormMain::ShowiTunesCachePanel() {}
void TFormMain::ShowFolderPanel() {}

}  // namespace lumora
