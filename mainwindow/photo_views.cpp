// The views of the media area besides the album views: the camera rolls made of files (a device's DCIM
// copies, an iPod's DCIM folder), an iTunes photo cache, the persons and one person's photos; and the frame
// every load shares (begin: loading panel and freeing; end: the thumbnails, the faces or a message).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "controls/control_common.h"
#include "foundation/common_controller.h"
#include "foundation/common_functions.h"
#include "foundation/debug_log.h"
#include "foundation/gui/gui_bridge.h"
#include "foundation/itunes_cache_info.h"
#include "foundation/process_messages.h"
#include "foundation/shared_settings.h"
#include "mainwindow/app_folders.h"
#include "mainwindow/concern_parts.h"
#include "mainwindow/form_building.h"
#include "mainwindow/main_form.h"
#include "mainwindow/source_rules.h"
#include "mainwindow/view_support.h"
#include "mainwindow/view_texts.h"
#include "platform/rtl/file_io.h"
#include "platform/rtl/on_exit.h"

namespace lumora {

using namespace build;

// Per-form state and helpers of these views. The helpers are static and take the form, so they
// reach its controls directly.
struct TFormMain::TPhotoViewsState {
  // The monitor DPI the error icon was last rendered at. It starts at 0, so the first call renders
  // it at any real DPI.
  int ErrorIconDPI = 0;

  static void InitMediaErrorIcon(TFormMain& F);
  static void ShowMediaPanel(TFormMain& F, TPanelDisplayType DisplayType);
  static void ShowDCIMFolders(TFormMain& F, const std::string& Root, std::string& Message);
  static void ShowPersonPhotos(TFormMain& F, const std::map<int32_t, int32_t>& Photos, const std::string& PersonName,
                               std::string& Message);
  static void ButtonBackClick(TFormMain& F, vcl::TObject* Sender);
};

namespace {

// The real folders (foldersOnly) or the regular files of root/relative, in name order (a listing's own
// order differs between file systems; name order keeps 100APPLE before 101APPLE). A source's links are
// neither listed nor entered, and a folder reached through one lists nothing.
std::vector<std::string> FolderEntries(const std::string& root, const std::string& relative, bool foldersOnly) {
  std::vector<std::string> names;
  // Entries are read and stat'ed relative to this folder handle, never through a joined path
  // string.
  rtl::TFileHandle folder = rtl::OpenFolderUnderRoot(root, relative);
  if (!folder) return names;
  const int fd = folder.Get();
  // fdopendir takes ownership of the descriptor it gets and closedir closes it, so it is given a
  // duplicate. The handle's own descriptor stays open for fstatat.
  DIR* dir = ::fdopendir(::dup(fd));
  if (!dir) return names;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // With AT_SYMLINK_NOFOLLOW a link is stat'ed as itself, so it is neither a directory nor a
    // regular file and is dropped. An entry that fails to stat, for example one that vanished, is
    // skipped too.
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (foldersOnly ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) continue;
    names.push_back(name);
  }
  ::closedir(dir);
  // Plain byte order, so uppercase names sort before lowercase ones.
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

// ---- Frame of a load --------------------------------------------------------------------------------------
void TFormMain::BeginLoading(const std::string& Caption, int8_t& SectionIndex, int8_t& Percent) {
  // The Select button goes back to Select All with Tag 1, the state BuildMediaPanel gives it,
  // because the view about to load starts with nothing selected.
  Notifier->ClearProgress();
  ButtonSelect->SetButtonText("Select All");
  ButtonSelect->Tag = 1;
  // Set before the loading panel is shown. ShowLoadingPanel pumps messages, and an overlay closed
  // meanwhile restores FAppDisplayType, which brings back the loading panel rather than the view
  // being replaced.
  FAppDisplayType = pdtLoading;
  ShowLoadingPanel(true, Caption);
  ImagesBox->Hide();
  PersonBox->Hide();
  LabelTopTitle->Hide();
  FreeThumbnailTiles(SectionIndex, Percent);
  // The new tiles start at the top of the box.
  ImagesBox->VertScrollBar.SetPosition(0);
}

// Same frame for the faces view. It frees the person tiles instead of the thumbnails and leaves
// the Select button alone.
void TFormMain::BeginPersonLoading(const std::string& Caption, int8_t& SectionIndex, int8_t& Percent) {
  Notifier->ClearProgress();
  FAppDisplayType = pdtLoading;
  ShowLoadingPanel(true, Caption);
  ImagesBox->Hide();
  PersonBox->Hide();
  LabelTopTitle->Hide();
  FreePersonTiles(SectionIndex, Percent);
  PersonBox->VertScrollBar.SetPosition(0);
}

// Renders the SVG again only when the monitor DPI differs from the last render: 26 px at 96 DPI,
// scaled by the current factor.
void TFormMain::TPhotoViewsState::InitMediaErrorIcon(TFormMain& F) {
  const int dpi = MonitorDpiY();
  if (F.FPhotoViews->ErrorIconDPI == dpi) return;
  F.FPhotoViews->ErrorIconDPI = dpi;
  const int size = ScaleByDPI(26, DPIAdjust());
  build::SetImageSvg(F.Image32MediaErrorMSG, "info-circle.svg", size, size);
}

void TFormMain::TPhotoViewsState::ShowMediaPanel(TFormMain& F, TPanelDisplayType DisplayType) {
  InitMediaErrorIcon(F);
  // The icon and label show only for a non-empty caption, so callers set LabelMediaErrorMSG before
  // calling this.
  const bool message = !F.LabelMediaErrorMSG->Caption().empty();
  F.Image32MediaErrorMSG->SetVisible(message);
  F.LabelMediaErrorMSG->SetVisible(message);
  F.FAppDisplayType = DisplayType;
  // The loading panel and its loader are hidden first, then the content panel switches to the
  // view. FAppDisplayType already names the view, so an overlay that closes later returns to it.
  F.ShowLoadingPanel(false, "");
  F.ShowContentPanel(DisplayType);
}

// An empty Message shows the tiles and the Select button. A non-empty one hides them and shows the
// message in the view and on the status line.
void TFormMain::ShowPhotosView(const std::string& Message, bool ShowBack) {
  ShowStatusText(Message);
  ButtonSelect->SetVisible(Message.empty());
  ImagesBox->SetVisible(Message.empty());
  PersonBox->Hide();
  LabelMediaErrorMSG->SetCaption(Message);
  SyncSelectionWithTiles();
  TPhotoViewsState::ShowMediaPanel(*this, pdtThumbs);
  MainTab->SetVisible(!ShowBack);
  ButtonBack->SetVisible(ShowBack);
  // In a person's photos the Back button takes the tab strip's place, placed right of the tree
  // button when that button is shown: 6 px, plus its width.
  if (ShowBack) {
    const int left = 6 + (ButtonShowTreeViewPanel->Visible() ? ButtonShowTreeViewPanel->Width() : 0);
    ButtonBack->SetLeft(left);
    SetControlInParentControl(AsIControl(ButtonBack), 0, 1, 0, 0);
  }
  LabelTopTitle->SetVisible(ShowBack);
  LayoutMainWindow();
}

// The faces view never has a Back button or title, and the tab strip is always shown.
void TFormMain::ShowPersonView(const std::string& Message) {
  ShowStatusText(Message);
  ButtonSelect->Hide();
  ImagesBox->Hide();
  PersonBox->SetVisible(Message.empty());
  LabelMediaErrorMSG->SetCaption(Message);
  TPhotoViewsState::ShowMediaPanel(*this, pdtPerson);
  MainTab->Show();
  ButtonBack->Hide();
  LabelTopTitle->Hide();
  LayoutMainWindow();
}

// ---- Camera rolls of files --------------------------------------------------------------------------------
void TFormMain::ShowDeviceCameraRoll(std::string& Message) {
  // The caller's Message is always cleared. With no current device, or one of type itNone, it
  // returns without touching the status line.
  Message.clear();
  TiDevice* device = nullptr;
  if (!GetCurrentiDevice(device) || !device || device->iDeviceType() == itNone) return;
  const std::string folder = FDataDir + kCameraFolder;
  const std::vector<std::string> names = FolderEntries(folder, "", false);
  // The progress maximum counts every regular file, while only the files that become tiles are
  // counted in handed.
  Notifier->SetSectionMaxValue(static_cast<int64_t>(names.size()));
  view::TAutoRangeOff rangeOff(ImagesBox);
  TiPhoneImageSelect* previous = nullptr;
  int64_t handed = 0, index = 0;
  for (const std::string& name : names) {
    Notifier->SetSectionCurrentValue(index++);
    std::string local = name;
    // A .THM copy is renamed on disk to its new name before its tile is added. If the rename
    // fails, the file is skipped.
    if (IsThmCopy(name)) {
      // The connector's .THM copies are JPEG pictures under another extension.
      local = ThmCopyRenamed(name);
      if (std::rename((folder + name).c_str(), (folder + local).c_str()) != 0) continue;
    } else if (LowerFileExtOf(name) != ".jpg") {
      continue;
    }
    ++handed;
    // Each tile is added after the one before, which is how the tiles chain in order.
    previous = AddCameraFileTile(folder + local, CameraCopyDevicePath(local), previous);
  }
  FinishSection();
  std::string kindName;
  GetiDeviceTypeName(device->iDeviceType(), kindName);
  const std::string status =
      CountText(handed, "No Photo in " + kindName + " Camera Roll", " Photo in " + kindName + " Camera Roll",
                " Photos in " + kindName + " Camera Roll");
  // Message is set only when no tile was made, so the view shows the message in place of an empty
  // box. The status line gets the count either way.
  if (handed == 0) Message = status;
  ShowStatusText(status);
}

// Walks two levels: each real subfolder of Root/DCIM, then each regular file in it, with no
// extension filter and no progress steps. All listing goes through FolderEntries, under Root.
void TFormMain::TPhotoViewsState::ShowDCIMFolders(TFormMain& F, const std::string& Root, std::string& Message) {
  Message.clear();
  TiDevice* device = nullptr;
  if (!F.GetCurrentiDevice(device) || !device) return;
  // IncludeTrailingSlash lets Root come with or without a trailing slash.
  const std::string dcim = IncludeTrailingSlash(Root) + "DCIM/";
  view::TAutoRangeOff rangeOff(F.ImagesBox);
  TiPhoneImageSelect* previous = nullptr;
  int64_t handed = 0;
  for (const std::string& sub : FolderEntries(Root, "DCIM", true)) {
    for (const std::string& name : FolderEntries(Root, "DCIM/" + sub, false)) {
      ++handed;
      previous = F.AddFileTile(dcim + sub + "/" + name, previous);
    }
  }
  std::string kindName;
  F.GetiDeviceTypeName(device->iDeviceType(), kindName);
  const std::string status =
      CountText(handed, "No Photo in " + kindName + " Camera Roll", " Photo in " + kindName + " Camera Roll",
                " Photos in " + kindName + " Camera Roll");
  if (handed == 0) Message = status;
  F.ShowStatusText(status);
}

// Same listing as the iPod view, rooted at CameraRollRoot of the device instead of its drive.
void TFormMain::ShowMaciPodCameraRoll(std::string& Message) {
  TiDevice* device = nullptr;
  if (!GetCurrentiDevice(device) || !device) return;
  TPhotoViewsState::ShowDCIMFolders(*this, CameraRollRoot(*device), Message);
}

void TFormMain::ShowiPodCameraRoll(std::string& Message) {
  TiDevice* device = nullptr;
  if (!GetCurrentiDevice(device) || !device) return;
  TPhotoViewsState::ShowDCIMFolders(*this, device->iPodDriveWindows, Message);
}

// ---- iTunes photo cache -----------------------------------------------------------------------------------
void TFormMain::ShowiTunesCachePhotos(TiTunesCacheInfo* CacheInfo, std::string& Message) {
  // A null CacheInfo returns with an empty Message and the status line untouched.
  Message.clear();
  if (!CacheInfo) return;
  const std::string folder = IncludeTrailingSlash(CacheInfo->Path);
  if (!view::FolderExists(folder)) {
    Message = "The iTunes Photo Cache Folder Is Not Exist";
    ShowStatusText("No iTunes Photo Cache");
    return;
  }
  TiDevice* cache = iDeviceiTunesCache.get();
  // The cache device is reset to itNone with no path before the database check. A folder without
  // "Photo Database" therefore leaves the device empty and returns with no message or status text.
  cache->SetiDeviceType(itNone);
  cache->iPodPathiTunesCache.clear();
  if (!view::RegularFileExists(folder + "Photo Database")) return;
  ButtonSelect->Show();
  cache->iPodPathiTunesCache = folder;
  cache->SetiDeviceType(itiTunesCache);
  cache->ReadPhotodatabase(folder + "Photo Database", ttiTunesCache);

  const TOwnedList<TPhotoDatabaseImage>& images = cache->PhotoDatabaseImagesList();
  Notifier->SetSectionMaxValue(images.Count());
  view::TAutoRangeOff rangeOff(ImagesBox);
  TiPhoneImageSelect* previous = nullptr;
  int64_t made = 0;
  // Each entry's string must be a decimal id that prints back the same. "0042" is rejected because
  // it prints back as "42", and "12x" is rejected too; rejected entries are counted as errors.
  for (int i = 0; i < images.Count(); ++i) {
    PumpWhileBuilding();
    uint64_t id = 0;
    const std::string& text = images.Strings(i);
    if (std::sscanf(text.c_str(), "%lu", &id) != 1 || std::to_string(id) != text) {
      settings::CountErrorInt();
      continue;
    }
    QImage picture;
    // A picture that throws is logged and skipped, so one bad entry does not end the whole cache
    // view.
    try {
      picture = PhotoDatabasePicture(cache, id, true);
    } catch (const std::exception& e) {
      DebugLog(std::string("ShowiTunesCachePhotos: ") + e.what(), 1);
      continue;
    }
    if (picture.isNull()) {
      settings::CountNotThumbNotFullRes();
      continue;
    }
    TiPhoneImageSelect* tile = AddPictureTile(picture, previous);
    if (!tile) continue;
    tile->ImageID = static_cast<int64_t>(id);
    // Cache tiles carry no taken time.
    tile->TakenUnixTime = 0;
    previous = tile;
    ++made;
    Notifier->SetSectionCurrentValue(i);
  }
  FinishSection();
  const std::string status = CountText(made, "No Photo In iTunes Photo Cache", " Photo In iTunes Photo Cache",
                                       " Photos In iTunes Photo Cache");
  if (made == 0) Message = status;
  ShowStatusText(status);
}

// ---- Persons ----------------------------------------------------------------------------------------------
void TFormMain::ShowPersons(std::string& Message) {
  // Same no-device rule as the camera roll: an empty Message and no status.
  Message.clear();
  TiDevice* device = nullptr;
  if (!GetCurrentiDevice(device) || !device || device->iDeviceType() == itNone) return;
  const std::map<int32_t, TPhotosPersonRecord>* persons = device->PhotosSqlitePersonList();
  if (!persons) return;
  const int32_t count = static_cast<int32_t>(persons->size());
  Notifier->SetSectionMaxValue(count);
  view::TAutoRangeOff rangeOff(PersonBox);
  TiPhoneImagePerson* previous = nullptr;
  const TPhotosPersonRecord empty;
  // Persons are looked up by the keys 1 to count, and a missing key gets a default record. For
  // keys {1, 2, 5}, count is 3: tiles come from 1 and 2 plus one default record, and 5 is not
  // looked up.
  for (int32_t key = 1; key <= count; ++key) {
    const auto found = persons->find(key);
    previous = AddPersonTile(found != persons->end() ? found->second : empty, previous);
    Notifier->SetSectionCurrentValue(key);
  }
  FinishSection();
  const std::string status = CountText(count, "No Person Detected In Photos", " Person ", " Persons ");
  if (count == 0) Message = status;
  ShowStatusText(status);
}

// Photos maps a number, in whose order tiles are added, to a key into the device's image list.
// Keys not found there are skipped.
void TFormMain::TPhotoViewsState::ShowPersonPhotos(TFormMain& F, const std::map<int32_t, int32_t>& Photos,
                                                   const std::string& PersonName, std::string& Message) {
  Message.clear();
  TiDevice* device = nullptr;
  if (!F.GetCurrentiDevice(device) || !device || device->iDeviceType() == itNone) return;
  F.Notifier->SetSectionMaxValue(static_cast<int64_t>(Photos.size()));
  // The status text here ends with a space, as the texts CountText is given below do.
  if (Photos.empty()) {
    Message = "No Photo";
    F.ShowStatusText("No Photo ");
    return;
  }
  if (!F.BeginThumbDecoderRun(*device)) {
    Message = "Read Photo Error";
    F.ShowStatusText(Message);
    return;
  }
  // From here on the decoder run ends on every way out of this function, including an exception.
  rtl::TOnExit endRun([&F, device] { F.EndThumbDecoderRun(*device); });
  view::TAutoRangeOff rangeOff(F.ImagesBox);
  const std::map<int32_t, TPhotosSqliteImage>& images = device->PhotosSqliteImagesList();
  TiPhoneImageSelect* previous = nullptr;
  int64_t made = 0, step = 0;
  for (const auto& [number, key] : Photos) {
    F.Notifier->SetSectionCurrentValue(step++);
    const auto found = images.find(key);
    if (found == images.end()) continue;
    // TrimWorkingSet is called whenever the made count, taken modulo 8000, equals 6000: at 6000,
    // 14000, 22000 and so on.
    if (made % 8000 == 6000) F.TrimWorkingSet();
    TiPhoneImageSelect* tile = F.AddPhotosSqliteTile(found->second, previous, "", PersonName);
    // A tile counts only when AddPhotosSqliteTile returns a tile other than the previous one.
    if (tile != previous) ++made;
    previous = tile;
  }
  F.FinishSection();
  const std::string status = CountText(made, "No Photo ", " Photo ", " Photos ");
  if (made == 0) Message = "No Photo";
  F.ShowStatusText(status);
}

// Only a face tile as Sender and an idle activity start a load. The scope marks reading first and
// switches to showing before the tiles are built.
void TFormMain::PersonBoxMouseUp(vcl::TObject* Sender, vcl::TMouseButton, vcl::TShiftState, int, int) {
  auto* face = dynamic_cast<TiPhoneImagePerson*>(Sender);
  TiDevice* device = nullptr;
  if (!face || FActivity.Busy() || !GetCurrentiDevice(device) || !device) return;
  TActivityScope busy = FActivity.Begin(TActivity::acReadingSource);
  std::string message;
  int8_t section = 0, percent = 30;
  BeginLoading("Reading ...", section, percent);
  std::map<int32_t, int32_t> photos;
  // ZPERSON selects the photos, while PersonKey finds the display name. A name that is not found
  // leaves the title empty.
  device->ReadPhotosSqlite_AssetForPersons(std::to_string(face->ZPERSON), photos);
  std::string name;
  if (const auto* persons = device->PhotosSqlitePersonList()) {
    const auto found = persons->find(face->PersonKey);
    if (found != persons->end()) name = found->second.GetDisplayName();
  }
  LabelTopTitle->SetCaption(name);
  GridAlbum->Hide();
  SizeMediaBoxes();
  busy.Change(TActivity::acShowingSource);
  Notifier->SetupSection(section, RemainingShare(percent));
  TPhotoViewsState::ShowPersonPhotos(*this, photos, name, message);
  ShowPhotosView(message, true);
}

// Returns to the faces view. BeginLoading frees only the thumbnails, so the existing face tiles
// come back, and an empty message makes ShowPersonView show PersonBox.
void TFormMain::TPhotoViewsState::ButtonBackClick(TFormMain& F, vcl::TObject*) {
  if (F.FActivity.Busy()) return;
  TActivityScope busy = F.FActivity.Begin(TActivity::acShowingSource);
  int8_t section = 0, percent = 30;
  F.BeginLoading("Reading ...", section, percent);
  F.GridAlbum->Hide();
  F.SizeMediaBoxes();
  F.Notifier->SetupSection(section, RemainingShare(percent));
  F.ShowPersonView("");
}

// No handler: a face is opened on mouse-up.
void TFormMain::PersonBoxClick(vcl::TObject*) {}

// The media panel is dimmed under an overlay's mask.
void TFormMain::TConcernParts::SkinMediaPanel(TFormMain& F) {
  // Each of these is registered by name with the controller, so RepaintControlsNeedMask dims it.
  for (vcl::TControl* control :
       std::initializer_list<vcl::TControl*>{F.GridAlbum, F.MainTab, F.ButtonSelect, F.PanelTop, F.PanelBottom})
    TCommonController::GetInstance()->AddControlNeedMask(control->Name(), AsIControl(control));
}

// A change of monitor DPI: the Select button and the tab strip at their 96-DPI sizes.
void TFormMain::TConcernParts::ScaleMediaPanel(TFormMain& F, int DpiX, int DpiY) {
  const double f = DPIAdjust();
  // The tab strip's height is set before its ChangeDPI, the button's bounds after its own.
  F.ButtonSelect->ChangeDPI(DpiX, DpiY);
  F.ButtonSelect->SetBounds(F.ButtonSelect->Left(), F.ButtonSelect->Top(), vcl::RoundHalfEven(f * 90),
                            vcl::RoundHalfEven(f * 28));
  F.MainTab->SetHeight(vcl::RoundHalfEven(f * 28));
  F.MainTab->ChangeDPI(DpiX, DpiY);
}

// The album list's columns at the current factor.
void TFormMain::TConcernParts::SkinMediaPanelAtDPI(TFormMain& F) {
  // At a factor of 1 the grid is 180 px wide. The columns are 24, 180 − 48 − 30 = 102 and 30.
  F.GridAlbum->SetWidth(S(180));
  F.GridAlbum->SetDefaultRowHeight(S(24));
  F.GridAlbum->SetColWidths(0, S(24));
  F.GridAlbum->SetColWidths(1, F.GridAlbum->Width() - 2 * S(24) - S(30));
  F.GridAlbum->SetColWidths(2, S(30));
}

// All sizes are at 96 DPI. ButtonSelect's Tag 1 matches the state BeginLoading resets it to.
void TFormMain::TConcernParts::BuildMediaPanel(TFormMain& F) {
  TBuilder b(&F);
  F.PanelTop = b.Bar(F.PanelMedia, "PanelTop", "BARTOP_IOS7", vcl::alTop, 44);
  F.MainTab = b.Make<TiPhoneStyleCheckBoxPanel>(F.PanelTop, "MainTab", 0, 8, 420, 28);
  F.ButtonBack = b.Button(F.PanelTop, "ButtonBack", "  <   Back    ", 80, 28, false);
  F.ButtonBack->Hide();
  F.LabelTopTitle = b.Label(F.PanelTop, "LabelTopTitle", "", 11, build::kInk, vcl::fsBold);
  F.LabelTopTitle->Hide();
  F.GridAlbum = b.Make<TOrbStringGrid>(F.PanelMedia, "GridAlbum", 0, 44, 180, 607);
  F.GridAlbum->Hide();
  F.ImagesBox = b.Make<TOrbScrollBox>(F.PanelMedia, "ImagesBox", 0, 44, 779, 607);
  F.PersonBox = b.Make<TOrbScrollBox>(F.PanelMedia, "PersonBox", 0, 44, 779, 607);
  for (TOrbScrollBox* box : {F.ImagesBox, F.PersonBox}) {
    box->ParentBackground = false;
    box->SetColor(vcl::clWhite);
    box->HorzScrollBar.SetVisible(false);
    // The tiles lie in rows and their extent is known from their layout: scrolling and painting look at
    // the rows on screen only, whatever the number of tiles.
    box->ChildrenInRows = true;
    // Both ranges start at 0, which the tile layout then extends.
    box->HorzScrollBar.SetRange(0);
    box->VertScrollBar.SetRange(0);
  }
  F.PersonBox->Hide();
  F.PanelBottom = b.Bar(F.PanelMedia, "PanelBottom", "BARBOTTOM_IOS7", vcl::alBottom, 44);
  F.ButtonSelect = b.Button(F.PanelBottom, "ButtonSelect", "Select All", 90, 28, false);
  F.ButtonSelect->Tag = 1;
  F.LabelMediaErrorMSG = b.Label(F.PanelMedia, "LabelMediaErrorMSG", "", 11, build::kInkSoft);
  F.LabelMediaErrorMSG->Hide();
  F.Image32MediaErrorMSG = b.Image(F.PanelMedia, "Image32MediaErrorMSG", 0, 0, 26, 26);
  F.Image32MediaErrorMSG->Hide();

  F.MainTab->OnChange = [&F](vcl::TObject* s, int index) { F.MainTabChange(s, index); };
  F.GridAlbum->OnSelectRows = [&F](rtl::TObject*) { F.GridAlbumSelectRows(F.GridAlbum); };
  F.GridAlbum->OnSelectRowsClear = [&F](vcl::TObject* s) { F.GridAlbumSelectRowsClear(s); };
  F.ImagesBox->OnMouseDown = [&F](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    F.ImagesBoxMouseDown(s, b, sh, x, y);
  };
  F.ImagesBox->OnMouseUp = [&F](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    F.ImagesBoxMouseUp(s, b, sh, x, y);
  };
  F.ImagesBox->OnClick = [&F](vcl::TObject* s) { F.ImagesBoxClick(s); };
  F.PersonBox->OnClick = [&F](vcl::TObject* s) { F.PersonBoxClick(s); };
  F.ButtonSelect->OnClick = [&F](vcl::TObject* s) { F.ButtonSelectClick(s); };
  F.ButtonBack->OnClick = [&F](vcl::TObject* s) { TPhotoViewsState::ButtonBackClick(F, s); };
  // The bars are part of the window's frame: the window moves by them.
  for (TOrbPanel* bar : {F.PanelTop, F.PanelBottom}) TConcernParts::WireWindowDrag(F, bar);
}

void TFormMain::TConcernParts::LayoutMediaPanel(TFormMain& F) {
  F.SizeMediaBoxes();  // the boxes follow the panel's width, as a load sizes them
  // The boxes start right under the tab strip and take the grid's height.
  const int top = F.PanelTop->Top() + F.MainTab->Top() + F.MainTab->Height();
  const int gridWidth = F.GridAlbum->Visible() ? F.GridAlbum->Width() : 0;
  const int mediaWidth = F.PanelMedia->ClientWidth();
  for (TOrbScrollBox* box : {F.ImagesBox, F.PersonBox})
    box->SetBounds(box->Left(), top, box->Width(), F.GridAlbum->Height());
  // Boxes are centred in the room right of the grid. At 779 px wide, with a 180 px grid and a 500
  // px box, the left is 180 + RoundHalfEven(49.5) = 230. With no grid it is (779 − 500) / 2 = 139.
  if (F.GridAlbum->Visible())
    F.ImagesBox->SetLeft(gridWidth + vcl::RoundHalfEven((mediaWidth - gridWidth - F.ImagesBox->Width()) / 2.0));
  else
    F.ImagesBox->SetLeft((mediaWidth - F.ImagesBox->Width()) / 2);
  F.PersonBox->SetLeft((mediaWidth - F.PersonBox->Width()) / 2);
  F.ButtonSelect->SetLeft(F.PanelBottom->ClientWidth() - F.ButtonSelect->Width() - S(8));
  CentreV(F.ButtonSelect);
  if (F.LabelMediaErrorMSG->Visible()) {
    // A long message (one that names a folder whole) wraps within the view, its icon beside it, rather than
    // running off the window.
    const int room = mediaWidth - gridWidth - 2 * (F.Image32MediaErrorMSG->Width() + S(12) + S(16));
    // The label first measures itself on one line. Only when that line is wider than a positive
    // room is it wrapped to that width.
    F.LabelMediaErrorMSG->SetWordWrap(false);
    F.LabelMediaErrorMSG->SetAutoSize(true);
    if (room > 0 && F.LabelMediaErrorMSG->Width() > room) build::FitLabelHeight(F.LabelMediaErrorMSG, room);
    // Shifted right by half the grid, so the label sits in the middle of the visible view, with
    // the icon placed to its left.
    F.LabelMediaErrorMSG->SetLeft((mediaWidth - F.LabelMediaErrorMSG->Width()) / 2 + gridWidth / 2);
    F.LabelMediaErrorMSG->SetTop(F.PanelMedia->ClientHeight() / 2 - S(32) - F.LabelMediaErrorMSG->Height() / 2);
    Move(F.Image32MediaErrorMSG, F.LabelMediaErrorMSG->Left() - S(12) - F.Image32MediaErrorMSG->Width(),
         F.LabelMediaErrorMSG->Top() + (F.LabelMediaErrorMSG->Height() - F.Image32MediaErrorMSG->Height()) / 2);
  }
  // Tiles are reflowed after the boxes have their new bounds.
  F.ReflowTiles();
}

}  // namespace lumora
