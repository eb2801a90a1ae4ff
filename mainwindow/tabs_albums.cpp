// The main tab strip above the media area (one tab per kind of view the current source offers), what each
// tab shows, and the album list that narrows the library, shared and album views to some albums. Every
// load is framed the same way: the loading panel, the old tiles freed, the view's own section of the
// progress bar, the view, then its message; the busy flags cover it and are put back however it ends.
#include <algorithm>

#include "backups/backup_info.h"
#include "backups/idevice_common.h"
#include "controls/control_common.h"
#include "foundation/common_controller.h"
#include "foundation/debug_log.h"
#include "foundation/process_messages.h"
#include "foundation/shared_settings.h"
#include "mainwindow/concern_parts.h"
#include "mainwindow/device_states.h"
#include "mainwindow/main_form.h"
#include "mainwindow/view_support.h"
#include "mainwindow/view_texts.h"
#include "platform/rtl/on_exit.h"
#include "platform/rtl/sys_utils.h"

namespace lumora {

// A holder for static helpers that take the form as F. It has no data of its own, and everything
// they touch lives on the form.
struct TFormMain::TTabsAlbumsState {
  static void AddMainTab(TFormMain& F, const std::string& Text, TMainTab Tab, const std::string& SVGNormal,
                         const std::string& SVGSelect);
  // Sorts album list rows into the two catalogues by each album's source type. SelectedOnly takes
  // only the ticked rows, otherwise every row below the header.
  static void CollectAlbums(TFormMain& F, bool SelectedOnly, std::vector<TPhotosAlbumObject*>& PhotoDatabase,
                            std::vector<TPhotosAlbumObject*>& PhotosSqlite);
  // Decides which of the collected catalogues to show for the current source, from its kind and
  // what was copied from it.
  static void ShowAlbums(TFormMain& F, const std::vector<TPhotosAlbumObject*>& PhotoDatabase,
                         const std::vector<TPhotosAlbumObject*>& PhotosSqlite, std::string& Message);
  // Shows the synced pictures' albums alone. It is used for sources whose kind has no photo
  // library.
  static void ShowPhotoDatabaseAlbumPhotos(TFormMain& F, const std::vector<TPhotosAlbumObject*>& Albums,
                                           std::string& Message);
  // The photos of the albums of both catalogues in one view, the photo library's albums first.
  static void ShowAlbumPhotos(TFormMain& F, const std::vector<TPhotosAlbumObject*>& PhotosSqlite,
                              const std::vector<TPhotosAlbumObject*>& PhotoDatabase, std::string& Message);
};

namespace {

// Column 0 holds the row's album. The result is null when the row holds no object or one of
// another type.
TPhotosAlbumObject* RowAlbum(TOrbStringGrid* grid, int row) {
  return dynamic_cast<TPhotosAlbumObject*>(grid->Objects(0, row));
}
}  // namespace

// ---- Tabs -------------------------------------------------------------------------------------------------
void TFormMain::TTabsAlbumsState::AddMainTab(TFormMain& F, const std::string& Text, TMainTab Tab,
                                             const std::string& SVGNormal, const std::string& SVGSelect) {
  TiPhoneStyleCheckBoxTab tab;
  tab.Init();
  // Tabs are numbered from 1: the first tab added gets 1, which BuildMainTabs has already marked
  // checked.
  tab.Index = F.MainTab->TabCount() + 1;
  tab.Text = Text;
  // The tab kind is stored as an int, and MainTabChange maps it back with MainTabOf.
  tab.DataType = static_cast<int>(Tab);
  tab.SVGIconRecord.SVGNameNormal = SVGNormal;
  tab.SVGIconRecord.SVGNameSelect = SVGSelect;
  // The icon is a square 6 smaller than the strip's height, 18 in from the left. A strip 30 high
  // gets a 24 by 24 icon.
  const int icon = F.MainTab->HeightDPIIndependent() - 6;
  tab.SVGIconRecord.SVGRectDPIIndependent = {18, 0, icon, icon};
  F.MainTab->AddTab(tab);
}

// Does nothing without a current device.
void TFormMain::BuildMainTabs() {
  TiDevice* device = nullptr;
  if (!GetCurrentiDevice(device) || !device) return;
  // Tab 1 is marked checked without a notification, so building the strip does not start a load
  // through MainTabChange.
  MainTab->SetCheckIndexWithoutNotification(1);
  const vcl::TColor blue = 16749360;  // RGB(48, 147, 255)
  for (TFontDPIIndependent* font : {&MainTab->FontNormal(), &MainTab->FontMouseEnter(), &MainTab->FontDisabled()})
    font->SetColor(blue);
  MainTab->FontCheck().SetColor(vcl::clWhite);
  MainTab->FontMouseDown().SetColor(vcl::clWhite);
  MainTab->SetResourceName("CHECKBOX_IOS7");
  // The segments are measured with the fonts of the monitor the window is on now.
  MainTab->ChangeDPI(MonitorDpiY(), MonitorDpiY());
  // Tabs go between AddTabStart and AddTabFinish.
  MainTab->AddTabStart();

  const TSourceKind& source = SourceKindOf(device->iDeviceType());
  if (source.tabs.empty()) return;  // nothing to offer: the strip stays empty and unmeasured
  // major stays 0 when no version is read: for vfNone, or when no current backup info is had.
  int major = 0;
  switch (source.tabVersion) {
    case TVersionFrom::vfNone: break;
    case TVersionFrom::vfDevice: TiDeviceCommon::GetiOSVersion(FDeviceProductVersion, major); break;
    case TVersionFrom::vfBackup: {
      TBackupInfo* backup = nullptr;
      int minor = 0;
      if (GetCurrentBackupInfo(backup) && backup) backup->GetiOSVersion(major, minor);
      break;
    }
  }
  for (const TTabEntry& entry : source.tabs) {
    // A tab's label can depend on the major version read above.
    const std::string text = MainTabText(entry, major);
    // The copy names its folders after the camera roll as the source calls it.
    if (entry.tab == TMainTab::mtCameraRoll && source.tabVersion != TVersionFrom::vfNone)
      settings::SetCameraRollName(rtl::Trim(text));
    // offered is a member pointer into the device. When null the tab is always added, otherwise
    // only when that member of the device is true.
    if (!entry.offered || device->*entry.offered)
      TTabsAlbumsState::AddMainTab(*this, text, entry.tab, entry.svgNormal, entry.svgSelect);
  }
  MainTab->AddTabFinish();
  MainTab->Show();
  // Laid out again, as the strip now has its tabs and is shown.
  LayoutMainWindow();
}

void TFormMain::SizeMediaBoxes() {
  const int media = PanelMedia->ClientWidth();
  // The images box takes what the album list leaves. A 900-wide media panel with a 200-wide
  // visible list gives 700. The person box always takes the full width.
  ImagesBox->SetWidth(media - (GridAlbum->Visible() ? GridAlbum->Width() : 0));
  PersonBox->SetWidth(media);
}

void TFormMain::MainTabChange(vcl::TObject*, int CheckIndex) {
  TiDevice* device = nullptr;
  TiPhoneStyleCheckBoxTab tab;
  // Ignored while another activity runs, without a current device, or when CheckIndex names no
  // tab.
  if (FActivity.Busy() || !GetCurrentiDevice(device) || !device || !MainTab->GetTab(CheckIndex, tab)) return;
  TActivityScope busy = FActivity.Begin(TActivity::acReadingSource);
  std::string message;
  // The section and percent start at 0 and 30 and go through the loading call before they set up
  // the view's section of the bar.
  int8_t section = 0, percent = 30;
  const TMainTab shown = MainTabOf(tab.DataType);
  // The person tab has its own loading panel and, at the end, its own view. Every other tab uses
  // the photo ones.
  if (shown == TMainTab::mtPerson)
    BeginPersonLoading("Reading ...", section, percent);
  else
    BeginLoading("Reading ...", section, percent);
  // The album list is shown only for tabs that TabShowsAlbumList names, and the boxes are resized
  // for it straight after.
  GridAlbum->SetVisible(TabShowsAlbumList(shown));
  SizeMediaBoxes();
  busy.Change(TActivity::acShowingSource);
  Notifier->SetupSection(section, RemainingShare(percent));

  const TSourceKind& source = SourceKindOf(device->iDeviceType());
  switch (shown) {
    case TMainTab::mtLibrary:
      // Only library-type albums are listed. Their photos are shown only when a catalogue the
      // source kind has was copied; otherwise message stays empty.
      FillAlbumGrid(false, {abtLibrary});
      if ((source.photoLibrary && device->F_PhotossqliteCopied) ||
          (source.photoDatabase && device->F_PhotoDatabaseCopied)) {
        GridAlbum->selectRowsAll();
        ShowAllAlbumGridPhotos(message);
      }
      break;
    case TMainTab::mtShared:
      FillAlbumGrid(false, {abtShared});
      // Shared albums are shown only from the photo library.
      if (source.photoLibrary && device->F_PhotossqliteCopied) {
        GridAlbum->selectRowsAll();
        ShowAllAlbumGridPhotos(message);
      }
      break;
    case TMainTab::mtCameraRoll:
      FillAlbumGrid(false, {abtCameraRoll});
      switch (source.cameraRollView) {
        case TCameraRollView::cvNone: break;
        case TCameraRollView::cvLibrary:
          // The device's own camera roll is read when the photo library was not copied, or when
          // F_BTH_5Copied or F_BTH_7Copied is set. Only otherwise are the listed camera-roll
          // albums shown.
          if (!device->F_PhotossqliteCopied || device->F_BTH_5Copied || device->F_BTH_7Copied) {
            ShowDeviceCameraRoll(message);
          } else {
            GridAlbum->selectRowsAll();
            ShowAllAlbumGridPhotos(message);
          }
          break;
        case TCameraRollView::cvMaciPod: ShowMaciPodCameraRoll(message); break;
        case TCameraRollView::cvWindowsiPod: ShowiPodCameraRoll(message); break;
      }
      break;
    case TMainTab::mtAlbums: {
      std::vector<TPhotosAlbumType> types;
      // Walks the album types as integers from abtDeleted to abtUnknown, leaving out camera roll,
      // all photos and unknown.
      for (int t = abtDeleted; t <= abtUnknown; ++t)
        if (t != abtCameraRoll && t != abtAllPhotos && t != abtUnknown) types.push_back(TPhotosAlbumType(t));
      FillAlbumGrid(false, types);
      GridAlbum->selectRowsAll();
      ShowAllAlbumGridPhotos(message);
      break;
    }
    case TMainTab::mtiTunesCache: {
      TiTunesCacheInfo* cache = nullptr;
      // cache stays null when none is current, and is passed on as it is.
      GetCurrentiTunesCacheInfo(cache);
      ShowiTunesCachePhotos(cache, message);
      break;
    }
    case TMainTab::mtPerson: ShowPersons(message); break;
    case TMainTab::mtNone: break;
  }
  if (shown == TMainTab::mtPerson)
    ShowPersonView(message);
  else
    ShowPhotosView(message, false);
}

// ---- Album list -------------------------------------------------------------------------------------------
void TFormMain::FillAlbumGrid(bool ClearOnly, const std::vector<TPhotosAlbumType>& AlbumTypes) {
  // The grid is reset to the header plus one empty row marked as no data. This happens even when
  // ClearOnly is set or no device is current.
  GridAlbum->Clear();
  GridAlbum->SetRowCount(2);
  GridAlbum->SetNoData(true);
  TiDevice* device = nullptr;
  if (ClearOnly || !GetCurrentiDevice(device) || !device) return;
  // row counts from 1, as row 0 is the header.
  int row = 0;
  auto addAll = [&](const TOwnedList<TPhotosAlbumObject>& albums) {
    for (int i = 0; i < albums.Count(); ++i) {
      const TPhotosAlbumObject* album = albums.Objects(i);
      // Albums of types not asked for are skipped.
      if (std::find(AlbumTypes.begin(), AlbumTypes.end(), album->AlbumType) == AlbumTypes.end()) continue;
      ++row;
      // The first album reuses row 1 left by the reset. Each later album grows the grid by one
      // row.
      if (row >= GridAlbum->RowCount()) GridAlbum->SetRowCount(row + 1);
      GridAlbum->SetCells(1, row, album->AlbumName);
      GridAlbum->SetCells(2, row, std::to_string(album->AlbumPhotos.size()));
      // The grid only refers to the album; the catalogue owns it.
      GridAlbum->SetObjects(0, row, const_cast<TPhotosAlbumObject*>(album));
      GridAlbum->SetNoData(false);
    }
  };
  // Photo library albums are listed before the synced ones, and only catalogues that were copied
  // are read.
  if (device->F_PhotossqliteCopied) addAll(device->PhotosSqliteAlbumList());
  if (device->F_PhotoDatabaseCopied) addAll(device->PhotoDatabaseAlbumList());
}

void TFormMain::TTabsAlbumsState::CollectAlbums(TFormMain& F, bool SelectedOnly,
                                                std::vector<TPhotosAlbumObject*>& PhotoDatabase,
                                                std::vector<TPhotosAlbumObject*>& PhotosSqlite) {
  auto take = [&](int row) {
    TPhotosAlbumObject* album = RowAlbum(F.GridAlbum, row);
    if (!album) {
      // A row without an album is logged and skipped, so it does not stop the rest from being
      // taken.
      DebugLog("Error Object 5: row " + std::to_string(row), 1);
      return;
    }
    (album->AlbumSourceType == astPhotoDatabase ? PhotoDatabase : PhotosSqlite).push_back(album);
  };
  if (SelectedOnly) {
    THashedStringIntegerList& rows = F.GridAlbum->SelectedRows();
    for (int i = 0; i < rows.Count(); ++i) {
      // Selected rows are kept as row numbers in text. A text that is not a number gives -1, which
      // the range check drops along with the header row.
      const int row = rtl::StrToIntDef(rows.Strings(i), -1);
      if (row < F.GridAlbum->FixedRows() || row >= F.GridAlbum->RowCount()) continue;
      take(row);
      // Messages are handled after each selected row.
      ProcessMessages();
    }
  } else {
    for (int row = 1; row < F.GridAlbum->RowCount(); ++row) {
      // Messages are handled every 30 rows, at rows 20, 50, 80 and so on.
      if (row % 30 == 20) ProcessMessages();
      take(row);
    }
  }
}

void TFormMain::TTabsAlbumsState::ShowAlbums(TFormMain& F, const std::vector<TPhotosAlbumObject*>& PhotoDatabase,
                                             const std::vector<TPhotosAlbumObject*>& PhotosSqlite,
                                             std::string& Message) {
  TiDevice* device = nullptr;
  if (!F.GetCurrentiDevice(device) || !device) return;
  // For a source kind without a photo library, any photo library albums collected are dropped.
  if (!SourceKindOf(device->iDeviceType()).photoLibrary) {
    ShowPhotoDatabaseAlbumPhotos(F, PhotoDatabase, Message);
    return;
  }
  // A device or backup shows every ticked album of both catalogues: the albums of its photo library and
  // those of the pictures synced to it. Showing one catalogue's albums while the other's are ticked would
  // hide photos the list says are shown.
  const std::vector<TPhotosAlbumObject*> none;
  // A catalogue that was not copied is replaced by an empty list, so its ticked albums add
  // nothing.
  const std::vector<TPhotosAlbumObject*>& sqlite = device->F_PhotossqliteCopied ? PhotosSqlite : none;
  const std::vector<TPhotosAlbumObject*>& synced = device->F_PhotoDatabaseCopied ? PhotoDatabase : none;
  // "No Photo Found" is given only when neither kept list has an album.
  if (sqlite.empty() && synced.empty())
    Message = "No Photo Found";
  else
    ShowAlbumPhotos(F, sqlite, synced, Message);
}

void TFormMain::GridAlbumSelectRows(vcl::TObject*) {
  TiDevice* device = nullptr;
  // Ignored while another activity runs, while the grid's SelectIgnore is set, or when no device
  // of a known kind is current.
  if (FActivity.Busy() || GridAlbum->SelectIgnore() || !GetCurrentiDevice(device) || !device ||
      device->iDeviceType() == itNone)
    return;
  TActivityScope busy = FActivity.Begin(TActivity::acReadingSource);
  std::string message;
  int8_t section = 0, percent = 30;
  BeginLoading("Reading ...", section, percent);
  SizeMediaBoxes();
  busy.Change(TActivity::acShowingSource);
  Notifier->SetupSection(section, RemainingShare(percent));
  std::vector<TPhotosAlbumObject*> photoDatabase, photosSqlite;
  // Only the ticked rows are taken here, unlike ShowAllAlbumGridPhotos, which takes every row.
  TTabsAlbumsState::CollectAlbums(*this, true, photoDatabase, photosSqlite);
  if (photoDatabase.empty() && photosSqlite.empty()) {
    message = "No Album Selected";
  } else {
    TTabsAlbumsState::ShowAlbums(*this, photoDatabase, photosSqlite, message);
  }
  ShowPhotosView(message, false);
}

// Clearing the selection shows the empty photo view with its message directly, without the loading
// frame.
void TFormMain::GridAlbumSelectRowsClear(vcl::TObject*) { ShowPhotosView("No Album Selected", false); }

void TFormMain::ShowAllAlbumGridPhotos(std::string& Message) {
  // Message is cleared first, so a caller sees it empty when this returns early.
  Message.clear();
  TiDevice* device = nullptr;
  if (GridAlbum->SelectIgnore() || !GetCurrentiDevice(device) || !device || device->iDeviceType() == itNone) return;
  std::vector<TPhotosAlbumObject*> photoDatabase, photosSqlite;
  TTabsAlbumsState::CollectAlbums(*this, false, photoDatabase, photosSqlite);
  TTabsAlbumsState::ShowAlbums(*this, photoDatabase, photosSqlite, Message);
}

// ---- Album photos -----------------------------------------------------------------------------------------
void TFormMain::FinishSection() {
  // The view is complete: its section is shown full before the view replaces the bar.
  Notifier->SetSectionCurrentValue(Notifier->SectionMaxValue());
  ProcessMessages();
}

void TFormMain::TTabsAlbumsState::ShowPhotoDatabaseAlbumPhotos(TFormMain& F,
                                                               const std::vector<TPhotosAlbumObject*>& Albums,
                                                               std::string& Message) {
  Message.clear();
  TiDevice* device = nullptr;
  if (!F.GetCurrentiDevice(device) || !device || device->iDeviceType() == itNone) return;
  if (Albums.empty()) {
    Message = "No Album Selected";
    F.ShowStatusText(Message);
    return;
  }
  // The photo library list is passed empty, so no thumbnail decoder run is begun for synced
  // pictures.
  ShowAlbumPhotos(F, {}, Albums, Message);
}

void TFormMain::TTabsAlbumsState::ShowAlbumPhotos(TFormMain& F, const std::vector<TPhotosAlbumObject*>& PhotosSqlite,
                                                  const std::vector<TPhotosAlbumObject*>& PhotoDatabase,
                                                  std::string& Message) {
  Message.clear();
  TiDevice* device = nullptr;
  if (!F.GetCurrentiDevice(device) || !device || device->iDeviceType() == itNone) return;
  int64_t total = 0;
  // The first pass only counts photos to size the view's section. Albums of 120 and 30 photos give
  // a maximum of 150, counting ids that later find no image.
  for (const std::vector<TPhotosAlbumObject*>* list : {&PhotosSqlite, &PhotoDatabase}) {
    for (const TPhotosAlbumObject* album : *list) {
      if (!album) {
        DebugLog("Error Albumsong: ", 1);
        continue;
      }
      total += static_cast<int64_t>(album->AlbumPhotos.size());
      ProcessMessages();
    }
  }
  F.Notifier->SetSectionMaxValue(total);
  // A decoder run is begun only when photo library albums are to be shown. When it fails, no tile
  // is built.
  const bool library = !PhotosSqlite.empty();
  if (library && !F.BeginThumbDecoderRun(*device)) {
    // The view stays empty: it says why, rather than showing an empty box without a word.
    Message = "Read Photo Error";
    F.ShowStatusText(Message);
    return;
  }
  // Set up only after a successful begin, so an end is never paired with a failed begin.
  rtl::TOnExit endRun([&F, device, library] {
    if (library) F.EndThumbDecoderRun(*device);
  });
  view::TAutoRangeOff rangeOff(F.ImagesBox);
  // previous is the last tile made and goes to the next add. When an add gives it back unchanged,
  // no new tile is counted.
  TiPhoneImageSelect* previous = nullptr;
  int64_t made = 0;
  const std::map<int32_t, TPhotosSqliteImage>& images = device->PhotosSqliteImagesList();
  for (const TPhotosAlbumObject* album : PhotosSqlite) {
    if (!album) continue;
    for (size_t i = 0; i < album->AlbumPhotos.size(); ++i) {
      // Building pauses for messages every 30 photos of an album, at 20, 50 and so on.
      if (i % 30 == 20) F.PumpWhileBuilding();
      F.Notifier->SetSectionCurrentValue(made);
      // Ids are looked up as int32 keys. An id missing from the library's image list is skipped,
      // so made can stay below the section's maximum.
      const auto found = images.find(static_cast<int32_t>(album->AlbumPhotos[i]));
      if (found == images.end()) continue;
      // The working set is trimmed when made is 6000, 14000, 22000 and so on.
      if (made % 8000 == 6000) F.TrimWorkingSet();
      TiPhoneImageSelect* tile = F.AddPhotosSqliteTile(found->second, previous, album->AlbumName, "");
      if (tile != previous) ++made;
      previous = tile;
    }
  }
  for (const TPhotosAlbumObject* album : PhotoDatabase) {
    if (!album) continue;
    for (const int64_t id : album->AlbumPhotos) {
      F.Notifier->SetSectionCurrentValue(made);
      // The synced catalogue is searched by the id written in decimal.
      const TPhotoDatabaseImage* image = device->PhotoDatabaseImagesList().Find(std::to_string(id));
      if (!image) continue;
      TiPhoneImageSelect* tile = F.AddPhotoDatabaseTile(image->ImageID, previous, album->AlbumName);
      if (tile != previous) ++made;
      previous = tile;
    }
  }
  // The section is shown full here, since skipped ids may leave made short of the counted total.
  F.FinishSection();
  const std::string status = library ? CountText(made, "No Photo in Album ", " Photo in Album ", " Photos in Album ")
                                     : CountText(made, "No Photo in Album", " Photo in Album", " Photos in Album");
  // Message is set only when no tile was made. The status text is shown in every case that gets
  // this far.
  if (made == 0) Message = "No Photo in Album";
  F.ShowStatusText(status);
}

// The album list's skin, once with the form: a header row, a check column, and names cut with "...".
void TFormMain::TConcernParts::SkinAlbumGrid(TFormMain& F) {
  // The list is placed right below the main tab strip, keeping its own size.
  F.GridAlbum->SetBounds(0, F.MainTab->Top() + F.MainTab->Height(), F.GridAlbum->Width(), F.GridAlbum->Height());
  F.GridAlbum->SetRowCount(2);
  F.GridAlbum->SetFixedRows(1);
  // Only the header row is fixed: column 0 holds each row's check box, which a fixed column would paint
  // as the header's select-all box.
  F.GridAlbum->SetFixedCols(0);
  F.GridAlbum->SetColCount(3);
  F.GridAlbum->SetSelectStyle(ssSelectMulti);
  F.GridAlbum->SetNoData(true);
  F.GridAlbum->SetCells(1, 0, "Album");
  // Both check images are tied to column 0, where each row's check box sits.
  F.GridAlbum->FResourceName_SelectRowsAllCheck.Add("0=GRIDSELECTROWSALLCHECK");
  F.GridAlbum->FResourceName_SelectRowCheck.Add("0=GRIDSELECTROWCHECK2");
  const unsigned singleLine = vcl::DT_SINGLELINE | vcl::DT_VCENTER;
  // An album name wider than its column ends in "..." rather than being cut in the middle of a letter.
  F.GridAlbum->FontNormal.Init(8, vcl::clGrayText, 0, singleLine | vcl::DT_END_ELLIPSIS);
  F.GridAlbum->FontFixed.Init(9, 7171437, vcl::fsBold, singleLine | vcl::DT_CENTER);
  F.GridAlbum->FontSelected.Init(8, vcl::clGrayText, vcl::fsBold, singleLine | vcl::DT_END_ELLIPSIS);
}

}  // namespace lumora
