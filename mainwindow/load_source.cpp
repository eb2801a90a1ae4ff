// A click on a source in the tree shows it: the device's photos read when it connected, a backup (its
// details and, when encrypted, the password asked first; then its photo library extracted and read) or an
// iTunes photo cache read from its folder. Every load holds the window's activity until it has shown its view.
#include <cstdio>

#include "backups/backup_info.h"
#include "controls/control_common.h"
#include "foundation/debug_log.h"
#include "foundation/itunes_cache_info.h"
#include "foundation/process_messages.h"
#include "foundation/shared_settings.h"
#include "mainwindow/device_states.h"
#include "mainwindow/main_form.h"
#include "mainwindow/source_rules.h"
#include "mainwindow/view_support.h"
#include "mainwindow/view_texts.h"
#include "platform/rtl/on_exit.h"
#include "platform/rtl/sys_utils.h"
#include "platform/vcl/dialogs.h"

namespace lumora {

struct TFormMain::TLoadSourceState {
  static void ShowDeviceNode(TFormMain& F);
  static void ShowBackupNode(TFormMain& F, TBackupInfo* Backup);
  static void ShowCacheNode(TFormMain& F, TiTunesCacheInfo* Cache);
};

void TFormMain::TreeViewPanelClick(PTreeViewPanel Node) {
  try {
    if (!TreeTakesClicks()) return;
    HideTreePopups();
    if (FActivity.Busy() || !Node || !Node->IsChild()) return;
    // The backup shown until now is closed: its copies in the data folder (decrypted, for an encrypted
    // backup) go with it.
    TBackupInfo* closing = nullptr;
    if (Node != FCurrentTreeViewPanel && GetCurrentBackupInfo(closing) && closing) closing->RemoveDataCopies();
    SetCurrentTreeViewPanel(Node);
    // What the status line said of the source shown until now (a copy's result, a selection's count) is not
    // said of this one.
    ShowStatusText("");
    switch (SourceNodeOf(*Node)) {
      case TSourceNode::snDevice: TLoadSourceState::ShowDeviceNode(*this); break;
      case TSourceNode::snBackup: {
        TBackupInfo* backup = nullptr;
        GetCurrentBackupInfo(backup);
        TLoadSourceState::ShowBackupNode(*this, backup);
        break;
      }
      case TSourceNode::snCache: {
        TiTunesCacheInfo* cache = nullptr;
        GetCurrentiTunesCacheInfo(cache);
        TLoadSourceState::ShowCacheNode(*this, cache);
        break;
      }
      case TSourceNode::snFolder:
        FAppDisplayType = pdtFolder;
        ShowContentPanel(pdtFolder);
        break;
      case TSourceNode::snDeviceRoot:
      case TSourceNode::snFolderRoot:
      case TSourceNode::snBackupsRoot:
      case TSourceNode::snCachesRoot:
      case TSourceNode::snPadding: break;
    }
  } catch (const std::exception& e) {
    DebugLog(std::string("TreeViewPanelClick :") + e.what(), 1);
    // The activity ended with its scope; the loader must not go on turning either.
    try {
      ShowLoadingPanel(false, "");
    } catch (const std::exception&) {
    }
  }
}

// The photos read when the device connected are shown again; nothing is asked of the device.
void TFormMain::TLoadSourceState::ShowDeviceNode(TFormMain& F) {
  const TiDeviceType kind = F.iDevicePhone->iDeviceType();
  if (kind == itNone) {
    F.CheckAppleMobileDeviceSupport();
    if (F.FOstlinkHandle == 0) F.GetOstlinkWindow();
    F.ShowConnectionStatusPanel("", "");
    return;
  }
  TActivityScope busy = F.FActivity.Begin(TActivity::acReadingSource);
  std::string message;
  const TSourceKind& source = SourceKindOf(kind);
  const std::string caption = source.loadingCaption ? source.loadingCaption : "Reading From " + F.FDeviceName + "...";
  int8_t section = 0, percent = static_cast<int8_t>(source.loadingPercent);
  F.BeginLoading(caption, section, percent);
  busy.Change(TActivity::acShowingSource);
  F.Notifier->SetupSection(section, RemainingShare(percent));
  F.BuildMainTabs();
  std::vector<TPhotosAlbumType> firstTen;
  for (int t = abtDeleted; t <= abtHidden; ++t) firstTen.push_back(TPhotosAlbumType(t));
  switch (source.firstView) {
    case TFirstView::fvNone: break;
    case TFirstView::fvAlbums:
      F.GridAlbum->Show();
      F.FillAlbumGrid(false, firstTen);
      F.GridAlbum->selectRowsAll();
      F.SizeMediaBoxes();
      F.ShowAllAlbumGridPhotos(message);
      break;
    case TFirstView::fvCameraRollOrAlbums:
      F.GridAlbum->SetVisible(!F.iDevicePhone->Photo_CameraRoll_Exist);
      F.FillAlbumGrid(false, firstTen);
      F.GridAlbum->selectRowsAll();
      F.SizeMediaBoxes();
      if (F.iDevicePhone->Photo_CameraRoll_Exist)
        F.ShowiPodCameraRoll(message);
      else
        F.ShowAllAlbumGridPhotos(message);
      break;
    case TFirstView::fvCameraRollAlbum:
      F.GridAlbum->Hide();
      F.FillAlbumGrid(false, {abtCameraRoll});
      F.GridAlbum->selectRowsAll();
      F.SizeMediaBoxes();
      F.ShowAllAlbumGridPhotos(message);
      break;
  }
  F.ShowPhotosView(message, false);
}

void TFormMain::TLoadSourceState::ShowBackupNode(TFormMain& F, TBackupInfo* Backup) {
  if (!Backup) {
    vcl::ShowMessage("You dont have any iTunes Backup on this computer.");
    return;
  }
  Backup->ReadInfoplist();
  Backup->ReadManifestplist();
  Backup->ReadStatusplist();
  if (Backup->FBackupState != "new")
    DebugLog("BackupInfo.FBackupState <> new: " + Backup->FBackupState + " " + Backup->FSnapshotState, 1);
  if (Backup->FEncryptStatus == besEncrypted || Backup->FEncryptStatus == besDecrypted) {
    F.ShowBackupInfoPanel(Backup);
    return;
  }
  if (BackupIncomplete(Backup->FBackupState, Backup->FSnapshotState))
    F.ShowInfoPanel(TInfoPanelKind::ipBackupIncomplete, "", "", "", "exclamation-triangle.svg", false,
                    Backup->GetDeviceDisplayName(), Backup->BackupPath());
  F.ReadBackupPhotos(Backup);
}

void TFormMain::TLoadSourceState::ShowCacheNode(TFormMain& F, TiTunesCacheInfo* Cache) {
  if (!Cache) {
    F.ShowiTunesCachePanel();
    return;
  }
  TActivityScope busy = F.FActivity.Begin(TActivity::acReadingSource);
  std::string message;
  int8_t section = 0, percent = 30;
  F.BeginLoading("Reading From iTunes Cache...", section, percent);
  busy.Change(TActivity::acShowingSource);
  F.ChangeiDeviceType(F.iDeviceiTunesCache.get(), itiTunesCache);
  F.Notifier->SetupSection(section, RemainingShare(percent));
  F.BuildMainTabs();
  F.GridAlbum->Hide();
  F.SizeMediaBoxes();
  F.ShowiTunesCachePhotos(Cache, message);
  F.ShowPhotosView(message, false);
}

bool TFormMain::ReadBackupPhotos(TBackupInfo* Backup) {
  if (!Backup || !FCurrentTreeViewPanel || SourceNodeOf(*FCurrentTreeViewPanel) != TSourceNode::snBackup) return false;
  TActivityScope busy = FActivity.Begin(TActivity::acReadingSource);
  TiDevice* device = iDeviceiTunesBackup.get();
  int8_t section = 0, percent = 30;
  BeginLoading("Reading From iTunes Backup...", section, percent);
  int used = percent;
  ChangeiDeviceType(device, itiTunes);

  Notifier->SetupSection(section, 15);
  used += 15;
  Backup->OnTotalAtomsCount = [this](rtl::TObject*, int32_t count) { SetBackupAtomTotal(nullptr, count); };
  Backup->OnProcessedAtomsCount = [this](rtl::TObject*, int32_t count) { ShowBackupAtomProgress(nullptr, count); };
  rtl::TOnExit unwire([Backup] {
    Backup->OnTotalAtomsCount = nullptr;
    Backup->OnProcessedAtomsCount = nullptr;
  });
  Backup->ReadManifestForPhoto();
  Notifier->SetupSection(section, 2);
  used += 2;
  // Copies of an earlier source must not stand in for a file this backup fails to give.
  for (const char* copy : {"pdsi.qlx", kFile_pscq, kFile_pdcq, kFile_adcq}) std::remove((FDataDir + copy).c_str());
  const bool extracted =
      Backup->ExtractFilePhotoConfigs(FDataDir, device->F_PhotossqliteCopied, device->F_iOS7_4031ithmbCopied,
                                      device->F_iOS7_4132ithmbCopied, device->F_iOS15_4531ithmbCopied);
  Backup->OnTotalAtomsCount = nullptr;
  Backup->OnProcessedAtomsCount = nullptr;
  if (extracted) {
    Notifier->SetupSection(section, 15);
    used += 15;
    if (device->F_PhotossqliteCopied) {
      // The reader names the camera-roll album after the tab this backup's version gets.
      int major = 0, minor = 0;
      Backup->GetiOSVersion(major, minor);
      settings::SetCameraRollName(rtl::Trim(CameraRollTabText(itiTunes, major)));
      device->ReadPhotosSqlite(FDataDir + "pdsi.qlx");
    }
  }
  busy.Change(TActivity::acShowingSource);
  Notifier->SetupSection(section, RemainingShare(used));
  std::string message;
  BuildMainTabs();
  GridAlbum->Hide();
  FillAlbumGrid(false, {abtCameraRoll});
  GridAlbum->selectRowsAll();
  SizeMediaBoxes();
  ShowAllAlbumGridPhotos(message);
  // A backup whose manifest cannot be read shows none of its photos: say why, rather than that it has none.
  if (!extracted && !Backup->ManifestError().empty()) {
    message = "Backup Cannot Be Opened: " + Backup->ManifestError();
    DebugLog("ReadBackupPhotos: " + message, dlError);
  }
  ShowPhotosView(message, false);
  return extracted;
}

}  // namespace lumora
