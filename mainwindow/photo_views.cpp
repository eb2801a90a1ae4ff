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
#include "mainwindow/form_building.h"
#include "mainwindow/main_form.h"
#include "mainwindow/source_rules.h"
#include "mainwindow/view_support.h"
#include "mainwindow/view_texts.h"
#include "platform/rtl/file_io.h"
#include "platform/rtl/on_exit.h"

namespace lumora {

using namespace build;

struct TFormMain::TPhotoViewsState {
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
  rtl::TFileHandle folder = rtl::OpenFolderUnderRoot(root, relative);
  if (!folder) return names;
  const int fd = folder.Get();
  DIR* dir = ::fdopendir(::dup(fd));
  if (!dir) return names;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (foldersOnly ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) continue;
    names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

// ---- Frame of a load --------------------------------------------------------------------------------------
void TFormMain::BeginLoading(const std::string& Caption, int8_t& SectionIndex, int8_t& Percent) {
  Notifier->ClearProgress();
  ButtonSelect->SetButtonText("Select All");
  ButtonSelect->Tag = 1;
  FAppDisplayType = pdtLoading;
  ShowLoadingPanel(true, Caption);
  ImagesBox->Hide();
  PersonBox->Hide();
  LabelTopTitle->Hide();
  FreeThumbnailTiles(SectionIndex, Percent);
  ImagesBox->VertScrollBar.SetPosition(0);
}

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

void TFormMain::TPhotoViewsState::InitMediaErrorIcon(TFormMain& F) {
  const int dpi = MonitorDpiY();
  if (F.FPhotoViews->ErrorIconDPI == dpi) return;
  F.FPhotoViews->ErrorIconDPI = dpi;
  const int size = ScaleByDPI(26, DPIAdjust());
  build::SetImageSvg(F.Image32MediaErrorMSG, "info-circle.svg", size, size);
}

void TFormMain::TPhotoViewsState::ShowMediaPanel(TFormMain& F, TPanelDisplayType DisplayType) {
  InitMediaErrorIcon(F);
  const bool message = !F.LabelMediaErrorMSG->Caption().empty();
  F.Image32MediaErrorMSG->SetVisible(message);
  F.LabelMediaErrorMSG->SetVisible(message);
  F.FAppDisplayType = DisplayType;
  F.ShowLoadingPanel(false, "");
  F.ShowContentPanel(DisplayType);
}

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
  if (ShowBack) {
    const int left = 6 + (ButtonShowTreeViewPanel->Visible() ? ButtonShowTreeViewPanel->Width() : 0);
    ButtonBack->SetLeft(left);
    SetControlInParentControl(AsIControl(ButtonBack), 0, 1, 0, 0);
  }
  LabelTopTitle->SetVisible(ShowBack);
  LayoutMainWindow();
}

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
  Message.clear();
  TiDevice* device = nullptr;
  if (!GetCurrentiDevice(device) || !device || device->iDeviceType() == itNone) return;
  const std::string folder = FDataDir + kCameraFolder;
  const std::vector<std::string> names = FolderEntries(folder, "", false);
  Notifier->SetSectionMaxValue(static_cast<int64_t>(names.size()));
  view::TAutoRangeOff rangeOff(ImagesBox);
  TiPhoneImageSelect* previous = nullptr;
  int64_t handed = 0, index = 0;
  for (const std::string& name : names) {
    Notifier->SetSectionCurrentValue(index++);
    std::string local = name;
    if (IsThmCopy(name)) {
      // The connector's .THM copies are JPEG pictures under another extension.
      local = ThmCopyRenamed(name);
      if (std::rename((folder + name).c_str(), (folder + local).c_str()) != 0) continue;
    } else if (LowerFileExtOf(name) != ".jpg") {
      continue;
    }
    ++handed;
    previous = AddCameraFileTile(folder + local, CameraCopyDevicePath(local), previous);
  }
  FinishSection();
  std::string kindName;
  GetiDeviceTypeName(device->iDeviceType(), kindName);
  const std::string status =
      CountText(handed, "No Photo in " + kindName + " Camera Roll", " Photo in " + kindName + " Camera Roll",
                " Photos in " + kindName + " Camera Roll");
  if (handed == 0) Message = status;
  ShowStatusText(status);
}

void TFormMain::TPhotoViewsState::ShowDCIMFolders(TFormMain& F, const std::string& Root, std::string& Message) {
  Message.clear();
  TiDevice* device = nullptr;
  if (!F.GetCurrentiDevice(device) || !device) return;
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
  Message.clear();
  if (!CacheInfo) return;
  const std::string folder = IncludeTrailingSlash(CacheInfo->Path);
  if (!view::FolderExists(folder)) {
    Message = "The iTunes Photo Cache Folder Is Not Exist";
    ShowStatusText("No iTunes Photo Cache");
    return;
  }
  TiDevice* cache = iDeviceiTunesCache.get();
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
  for (int i = 0; i < images.Count(); ++i) {
    PumpWhileBuilding();
    uint64_t id = 0;
    const std::string& text = images.Strings(i);
    if (std::sscanf(text.c_str(), "%lu", &id) != 1 || std::to_string(id) != text) {
      settings::CountErrorInt();
      continue;
    }
    QImage picture;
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

void TFormMain::TPhotoViewsState::ShowPersonPhotos(TFormMain& F, const std::map<int32_t, int32_t>& Photos,
                                                   const std::string& PersonName, std::string& Message) {
  Message.clear();
  TiDevice* device = nullptr;
  if (!F.GetCurrentiDevice(device) || !device || device->iDeviceType() == itNone) return;
  F.Notifier->SetSectionMaxValue(static_cast<int64_t>(Photos.size()));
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
  rtl::TOnExit endRun([&F, device] { F.EndThumbDecoderRun(*device); });
  view::TAutoRangeOff rangeOff(F.ImagesBox);
  const std::map<int32_t, TPhotosSqliteImage>& images = device->PhotosSqliteImagesList();
  TiPhoneImageSelect* previous = nullptr;
  int64_t made = 0, step = 0;
  for (const auto& [number, key] : Photos) {
    F.Notifier->SetSectionCurrentValue(step++);
    const auto found = images.find(key);
    if (found == images.end()) continue;
    if (made % 8000 == 6000) F.TrimWorkingSet();
    TiPhoneImageSelect* tile = F.AddPhotosSqliteTile(found->second, previous, "", PersonName);
    if (tile != previous) ++made;
    previous = tile;
  }
  F.FinishSection();
  const std::string status = CountText(made, "No Photo ", " Photo ", " Photos ");
  if (made == 0) Message = "No Photo";
  F.ShowStatusText(status);
}

void TFormMain::PersonBoxMouseUp(vcl::TObject* Sender, vcl::TMouseButton, vcl::TShiftState, int, int) {
  auto* face = dynamic_cast<TiPhoneImagePerson*>(Sender);
  TiDevice* device = nullptr;
  if (!face || FActivity.Busy() || !GetCurrentiDevice(device) || !device) return;
  TActivityScope busy = FActivity.Begin(TActivity::acReadingSource);
  std::string message;
  int8_t section = 0, percent = 30;
  BeginLoading("Reading ...", section, percent);
  std::map<int32_t, int32_t> photos;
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

void TFormMain::PersonBoxClick(vcl::TObject*) {}

// The media panel is dimmed under an overlay's mask.
void TFormMain::SkinMediaPanel() {
  for (vcl::TControl* control :
       std::initializer_list<vcl::TControl*>{GridAlbum, MainTab, ButtonSelect, PanelTop, PanelBottom})
    TCommonController::GetInstance()->AddControlNeedMask(control->Name(), AsIControl(control));
}

// A change of monitor DPI: the Select button and the tab strip at their 96-DPI sizes.
void TFormMain::ScaleMediaPanel(int DpiX, int DpiY) {
  const double f = DPIAdjust();
  ButtonSelect->ChangeDPI(DpiX, DpiY);
  ButtonSelect->SetBounds(ButtonSelect->Left(), ButtonSelect->Top(), vcl::RoundHalfEven(f * 90),
                          vcl::RoundHalfEven(f * 28));
  MainTab->SetHeight(vcl::RoundHalfEven(f * 28));
  MainTab->ChangeDPI(DpiX, DpiY);
}

// The album list's columns at the current factor.
void TFormMain::SkinMediaPanelAtDPI() {
  GridAlbum->SetWidth(S(180));
  GridAlbum->SetDefaultRowHeight(S(24));
  GridAlbum->SetColWidths(0, S(24));
  GridAlbum->SetColWidths(1, GridAlbum->Width() - 2 * S(24) - S(30));
  GridAlbum->SetColWidths(2, S(30));
}

void TFormMain::BuildMediaPanel() {
  TBuilder b(this);
  PanelTop = b.Bar(PanelMedia, "PanelTop", "BARTOP_IOS7", vcl::alTop, 44);
  MainTab = b.Make<TiPhoneStyleCheckBoxPanel>(PanelTop, "MainTab", 0, 8, 420, 28);
  ButtonBack = b.Button(PanelTop, "ButtonBack", "  <   Back    ", 80, 28, false);
  ButtonBack->Hide();
  LabelTopTitle = b.Label(PanelTop, "LabelTopTitle", "", 11, build::kInk, vcl::fsBold);
  LabelTopTitle->Hide();
  GridAlbum = b.Make<TOrbStringGrid>(PanelMedia, "GridAlbum", 0, 44, 180, 607);
  GridAlbum->Hide();
  ImagesBox = b.Make<TOrbScrollBox>(PanelMedia, "ImagesBox", 0, 44, 779, 607);
  PersonBox = b.Make<TOrbScrollBox>(PanelMedia, "PersonBox", 0, 44, 779, 607);
  for (TOrbScrollBox* box : {ImagesBox, PersonBox}) {
    box->ParentBackground = false;
    box->SetColor(vcl::clWhite);
    box->HorzScrollBar.SetVisible(false);
    // The tiles lie in rows and their extent is known from their layout: scrolling and painting look at
    // the rows on screen only, whatever the number of tiles.
    box->ChildrenInRows = true;
    box->HorzScrollBar.SetRange(0);
    box->VertScrollBar.SetRange(0);
  }
  PersonBox->Hide();
  PanelBottom = b.Bar(PanelMedia, "PanelBottom", "BARBOTTOM_IOS7", vcl::alBottom, 44);
  ButtonSelect = b.Button(PanelBottom, "ButtonSelect", "Select All", 90, 28, false);
  ButtonSelect->Tag = 1;
  LabelMediaErrorMSG = b.Label(PanelMedia, "LabelMediaErrorMSG", "", 11, build::kInkSoft);
  LabelMediaErrorMSG->Hide();
  Image32MediaErrorMSG = b.Image(PanelMedia, "Image32MediaErrorMSG", 0, 0, 26, 26);
  Image32MediaErrorMSG->Hide();

  MainTab->OnChange = [this](vcl::TObject* s, int index) { MainTabChange(s, index); };
  GridAlbum->OnSelectRows = [this](rtl::TObject*) { GridAlbumSelectRows(GridAlbum); };
  GridAlbum->OnSelectRowsClear = [this](vcl::TObject* s) { GridAlbumSelectRowsClear(s); };
  ImagesBox->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    ImagesBoxMouseDown(s, b, sh, x, y);
  };
  ImagesBox->OnMouseUp = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    ImagesBoxMouseUp(s, b, sh, x, y);
  };
  ImagesBox->OnClick = [this](vcl::TObject* s) { ImagesBoxClick(s); };
  PersonBox->OnClick = [this](vcl::TObject* s) { PersonBoxClick(s); };
  ButtonSelect->OnClick = [this](vcl::TObject* s) { ButtonSelectClick(s); };
  ButtonBack->OnClick = [this](vcl::TObject* s) { TPhotoViewsState::ButtonBackClick(*this, s); };
  // The bars are part of the window's frame: the window moves by them.
  for (TOrbPanel* bar : {PanelTop, PanelBottom}) WireWindowDrag(bar);
}

void TFormMain::LayoutMediaPanel() {
  SizeMediaBoxes();  // the boxes follow the panel's width, as a load sizes them
  const int top = PanelTop->Top() + MainTab->Top() + MainTab->Height();
  const int gridWidth = GridAlbum->Visible() ? GridAlbum->Width() : 0;
  const int mediaWidth = PanelMedia->ClientWidth();
  for (TOrbScrollBox* box : {ImagesBox, PersonBox}) box->SetBounds(box->Left(), top, box->Width(), GridAlbum->Height());
  if (GridAlbum->Visible())
    ImagesBox->SetLeft(gridWidth + vcl::RoundHalfEven((mediaWidth - gridWidth - ImagesBox->Width()) / 2.0));
  else
    ImagesBox->SetLeft((mediaWidth - ImagesBox->Width()) / 2);
  PersonBox->SetLeft((mediaWidth - PersonBox->Width()) / 2);
  ButtonSelect->SetLeft(PanelBottom->ClientWidth() - ButtonSelect->Width() - S(8));
  CentreV(ButtonSelect);
  if (LabelMediaErrorMSG->Visible()) {
    LabelMediaErrorMSG->SetLeft((mediaWidth - LabelMediaErrorMSG->Width()) / 2 + gridWidth / 2);
    LabelMediaErrorMSG->SetTop(PanelMedia->ClientHeight() / 2 - S(32) - LabelMediaErrorMSG->Height() / 2);
    Move(Image32MediaErrorMSG, LabelMediaErrorMSG->Left() - S(12) - Image32MediaErrorMSG->Width(),
         LabelMediaErrorMSG->Top() + (LabelMediaErrorMSG->Height() - Image32MediaErrorMSG->Height()) / 2);
  }
  ReflowTiles();
}

}  // namespace lumora
