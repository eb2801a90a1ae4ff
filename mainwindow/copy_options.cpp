// The copy options: what the panel's boxes mean to a copy, and where each selected item lands. The path rule
// itself is pure (target_paths.h); here the boxes are read and the folders made, and a name that is taken
// (by an earlier item of the same name or a file already in the folder) becomes a free one, so a copy never
// overwrites a file.
#include <algorithm>

#include "controls/control_common.h"
#include "foundation/gui/resources.h"
#include "mainwindow/copy_plan.h"
#include "mainwindow/device_states.h"
#include "mainwindow/form_building.h"
#include "mainwindow/main_form.h"
#include "mainwindow/product.h"
#include "mainwindow/view_support.h"
#include "platform/rtl/local_name.h"
#include "platform/rtl/on_exit.h"
#include "platform/vcl/dialogs.h"

namespace lumora {

using namespace build;

struct TFormMain::TCopyPanelState {
  bool Inited = false;
  int DPI = 0;
};

// ---- "Save" and the panel ---------------------------------------------------------------------------------------
void TFormMain::WireCopyPanel() {
  ButtonCopy->OnClick = [this](vcl::TObject* s) { ButtonCopyClick(s); };
  ButtonCopyOK->OnClick = [this](vcl::TObject* s) { ButtonCopyOKClick(s); };
  ButtonCopyClose->OnClick = [this](vcl::TObject* s) { ButtonCopyCloseClick(s); };
  CheckBoxSaveSubFolderTakenDate->OnClick = [this](vcl::TObject* s) { CheckBoxSaveSubFolderTakenDateClick(s); };
  CheckBoxSaveSubFolderAlbum->OnClick = [this](vcl::TObject* s) { CheckBoxSaveSubFolderAlbumClick(s); };
  CheckBoxSaveSubFolderPerson->OnClick = [this](vcl::TObject* s) { CheckBoxSaveSubFolderPersonClick(s); };
  iPhoneStyleCheckBoxShowDateFormat->OnChange = [this](vcl::TObject* s, int index) {
    iPhoneStyleCheckBoxShowDateFormatChange(s, index);
  };
}

void TFormMain::ButtonCopyClick(vcl::TObject*) {
  TiDevice* device = nullptr;
  if (!GetCurrentiDevice(device) || !device) {
    vcl::MessageBox(this, "No photo was loaded", kProductDisplayName, vcl::MB_OK);
    return;
  }
  TiPhoneStyleCheckBoxTab tab;
  if (!MainTab->GetTab(MainTab->CheckIndex(), tab)) return;
  if (FCopyJob.Held()) {
    StopCopyPhotoClick(this);
    return;
  }
  if (FActivity.Busy() || FAppDisplayType == pdtPerson) return;
  ButtonCopy->SetEnabled(false);
  MainTab->SetEnabled(false);
  ButtonSelect->SetEnabled(false);
  rtl::TOnExit enableAgain([this] {
    ButtonCopy->SetEnabled(true);
    MainTab->SetEnabled(true);
    ButtonSelect->SetEnabled(true);
  });
  int count = SelectManager_GetCount();
  if (count == 0) {
    SelectAllClick(this);
    count = SelectManager_GetCount();
  }
  const TiDeviceType kind = device->iDeviceType();
  const int value = tab.DataType;
  const bool panelTab = value == 1 || value == 2 || value == 3 || value == 4 || value == 6;
  if (panelTab && (IsiPodKind(kind) || IsPhoneKind(kind) || kind == itiTunes)) {
    ShowCopyOptionsPanel(count);
  } else {
    CopyOutPhotoClick(this);
  }
}

void TFormMain::InitCopyPanel() {
  const double f = DPIAdjust();
  if (!FCopyPanel->Inited) {
    FCopyPanel->Inited = true;
    PanelCopy->SetColor(vcl::clWhite);
    TiPhoneStyleCheckBoxPanel* strip = iPhoneStyleCheckBoxShowDateFormat;
    build::StyleBlueStrip(strip, 26);
    strip->SetTexts({"   Year-Mon   ", "  Year-Mon-Day  "}, "");
    strip->SetCheckIndexWithoutNotification(1);
    for (TOrbBox* b : {CheckBoxSaveSubFolderTakenDate, CheckBoxSaveSubFolderAlbum, CheckBoxSaveSubFolderPerson,
                       CheckBoxSaveFullResolution, CheckBoxSaveConvertHEIC, CheckBoxSaveCopyLivephoto})
      b->SetColor(vcl::clWhite);
    // "Create Sub Folder :" is followed by what the folder is named after, so the box is as wide as its text.
    for (TOrbBox* b : {CheckBoxSaveSubFolderTakenDate, CheckBoxSaveSubFolderAlbum, CheckBoxSaveSubFolderPerson}) {
      b->SetAutoSize(true);
      b->SetBoxText(b->GetText());
    }
    LabelSaveSubTitle1->SetCaption("Sub Folders");
    LabelSaveSubTitle2->SetCaption("Options");
  }
  const int dpi = MonitorDpiY();
  if (FCopyPanel->DPI == dpi) return;
  FCopyPanel->DPI = dpi;
  PanelCopy->SetWidthDPIIndependent(520);
  PanelCopy->ChangeChildOnDPI(dpi, dpi, f);
  iPhoneStyleCheckBoxShowDateFormat->ChangeDPI(dpi, dpi);
  iPhoneStyleCheckBoxShowDateFormat->AddTabFinish();
  PanelCopyBottom->SetHeight(vcl::RoundHalfEven(f * 34));
  for (TButton5* b : {ButtonCopyOK, ButtonCopyClose}) b->SetHeight(vcl::RoundHalfEven(f * 24));
}

void TFormMain::ShowCopyOptionsPanel(int Count) {
  InitCopyPanel();
  TiDevice* device = nullptr;
  TiPhoneStyleCheckBoxTab tab;
  if (GetCurrentiDevice(device) && device && MainTab->GetTab(MainTab->CheckIndex(), tab)) {
    LabelCopyTitle->SetCaption(CopyPanelTitle(Count));
    const TCopyOptionVisibility shown = CopyOptionVisibility(device->iDeviceType(), tab.DataType);
    CheckBoxSaveSubFolderTakenDate->SetVisible(shown.takenDate);
    CheckBoxSaveSubFolderAlbum->SetVisible(shown.album);
    CheckBoxSaveSubFolderPerson->SetVisible(shown.person);
    CheckBoxSaveFullResolution->SetVisible(shown.fullResolution);
    CheckBoxSaveConvertHEIC->SetVisible(shown.convertHeic);
    CheckBoxSaveCopyLivephoto->SetVisible(shown.livePhoto);
    LabelSaveSubFolderTakenDate->SetVisible(shown.takenDate);
    LabelSaveSubFolderAlbum->SetVisible(shown.album);
    LabelSaveSubFolderPerson->SetVisible(shown.person);
    LabelSaveSubTitle1->SetVisible(shown.AnySubFolder());
    PanelCopyFolderPreview->SetVisible(shown.AnySubFolder());
    LabelSaveSubTitle2->SetVisible(shown.AnyOther());
    // Each opening starts from the same choices, hidden boxes included.
    for (TOrbBox* b : {CheckBoxSaveSubFolderTakenDate, CheckBoxSaveSubFolderAlbum, CheckBoxSaveSubFolderPerson})
      b->SetSelect(false);
    for (TOrbBox* b : {CheckBoxSaveFullResolution, CheckBoxSaveConvertHEIC, CheckBoxSaveCopyLivephoto})
      b->SetSelect(true);
    iPhoneStyleCheckBoxShowDateFormat->SetCheckIndexWithoutNotification(1);
    LayoutCopyPanel();  // builds the folder preview too, when it is shown
  }
  PlaceCopyPanel();
  ShowOverlayPanel(true, true, PanelCopy);
}

void TFormMain::PlaceCopyPanel() {
  PanelCopy->SetLeft((ClientWidth() - PanelCopy->Width()) / 2);
  PanelCopy->SetTop((ClientHeight() - PanelCopy->Height()) / 2);
}

void TFormMain::LayoutCopyPanel() {
  const double f = DPIAdjust();
  const int a = vcl::RoundHalfEven(f * 8);
  const int width = PanelCopy->Width();
  LabelCopyTitle->SetBounds((width - LabelCopyTitle->Width()) / 2, a, LabelCopyTitle->Width(),
                            LabelCopyTitle->Height());
  int bottom = LabelCopyTitle->Top() + LabelCopyTitle->Height();
  // Places a visible control gap below the last one at left; a check box takes its label right of it.
  auto place = [&](vcl::TControl* c, int left, int gap, TOrbLabel* label) {
    if (!c->Visible()) return;
    c->SetBounds(left, bottom + gap, c->Width(), c->Height());
    int rowBottom = c->Top() + c->Height();
    if (label) {
      label->SetBounds(c->Left() + c->Width() + vcl::RoundHalfEven(f * 4), c->Top() + (c->Height() - label->Height()) / 2, label->Width(),
                       label->Height());
      rowBottom = std::max(rowBottom, label->Top() + label->Height());
    }
    bottom = rowBottom;
  };
  // The taken-date label keeps its column while its row is hidden: the folder preview stands right of it.
  LabelSaveSubFolderTakenDate->SetLeft(4 * a + CheckBoxSaveSubFolderTakenDate->Width() + vcl::RoundHalfEven(f * 4));
  place(LabelSaveSubTitle1, 2 * a, 3 * a, nullptr);
  place(CheckBoxSaveSubFolderTakenDate, 4 * a, a, LabelSaveSubFolderTakenDate);
  PanelSettingsDateBack->SetVisible(CheckBoxSaveSubFolderTakenDate->Visible() &&
                                    CheckBoxSaveSubFolderTakenDate->Select());
  if (PanelSettingsDateBack->Visible()) {
    LabelSettingsDateFormat->SetBounds(0, (PanelSettingsDateBack->Height() - LabelSettingsDateFormat->Height()) / 2,
                                       LabelSettingsDateFormat->Width(), LabelSettingsDateFormat->Height());
    TiPhoneStyleCheckBoxPanel* strip = iPhoneStyleCheckBoxShowDateFormat;
    strip->SetBounds(LabelSettingsDateFormat->Width() + a, (PanelSettingsDateBack->Height() - strip->Height()) / 2,
                     strip->WidthTotal(), strip->Height());
    PanelSettingsDateBack->SetWidth(strip->Left() + strip->Width());
  }
  place(PanelSettingsDateBack, 4 * a, a, nullptr);
  place(CheckBoxSaveSubFolderAlbum, 4 * a, a, LabelSaveSubFolderAlbum);
  place(CheckBoxSaveSubFolderPerson, 4 * a, a, LabelSaveSubFolderPerson);
  place(LabelSaveSubTitle2, 2 * a, a, nullptr);
  for (TOrbBox* b : {CheckBoxSaveFullResolution, CheckBoxSaveConvertHEIC, CheckBoxSaveCopyLivephoto}) {
    b->SetWidth(width - 6 * a);
    place(b, 4 * a, a, nullptr);
  }
  if (PanelCopyFolderPreview->Visible()) RefreshFolderPreview();
  int height = bottom + 3 * a;
  if (PanelCopyFolderPreview->Visible())
    height = std::max(height, PanelCopyFolderPreview->Top() + PanelCopyFolderPreview->Height() + 3 * a);
  PanelCopy->SetHeight(height + PanelCopyBottom->Height());
  // The bar's buttons: side by side, 20 apart, centred.
  const int bar = PanelCopyBottom->ClientWidth();
  const int buttonTop = (PanelCopyBottom->Height() - ButtonCopyOK->Height()) / 2;
  ButtonCopyOK->SetBounds((bar - ButtonCopyOK->Width() - ButtonCopyClose->Width() - 20) / 2, buttonTop,
                          ButtonCopyOK->Width(), ButtonCopyOK->Height());
  ButtonCopyClose->SetBounds(ButtonCopyOK->Left() + ButtonCopyOK->Width() + 20, buttonTop, ButtonCopyClose->Width(),
                             ButtonCopyClose->Height());
  PlaceCopyPanel();
}

void TFormMain::RefreshFolderPreview() {
  const double f = DPIAdjust();
  TOrbPanel* preview = PanelCopyFolderPreview;
  for (int i = preview->ControlCount() - 1; i >= 0; --i) delete preview->Controls(i);
  const std::vector<TFolderPreviewRow> rows = FolderPreviewRows(
      CopyOptionCounts(CheckBoxSaveSubFolderAlbum), CopyOptionCounts(CheckBoxSaveSubFolderPerson),
      CopyOptionCounts(CheckBoxSaveSubFolderTakenDate), iPhoneStyleCheckBoxShowDateFormat->CheckIndex());
  build::TBuilder b(this);
  const int margin = vcl::RoundHalfEven(f * 6), icon = vcl::RoundHalfEven(f * 18);
  int top = margin, width = 0;
  for (const TFolderPreviewRow& row : rows) {
    vcl::TImage* image = b.Image(preview, "", 0, 0, 18, 18);
    build::SetImageSvg(image, row.folderIcon ? "folder.svg" : "subfolder.svg", icon, icon);
    const int left = margin + row.level * vcl::RoundHalfEven(f * 14);
    image->SetBounds(left, top, icon, icon);
    TOrbLabel* text = b.Label(preview, "", row.text, 9, vcl::RGB(139, 139, 139));
    text->SetBounds(left + icon + vcl::RoundHalfEven(f * 4), top + (icon - text->Height()) / 2, text->Width(), text->Height());
    width = std::max(width, text->Left() + text->Width());
    top += icon + vcl::RoundHalfEven(f * 4);
  }
  // Right of the taken-date label, level with the sub-folders' heading.
  preview->SetBounds(LabelSaveSubFolderTakenDate->Left() + LabelSaveSubFolderTakenDate->Width() + vcl::RoundHalfEven(f * 4),
                     LabelSaveSubTitle1->Top(), width + margin, top - vcl::RoundHalfEven(f * 4) + margin);
}

void TFormMain::ButtonCopyOKClick(vcl::TObject*) { CopyOutPhotoClick(this); }

void TFormMain::ButtonCopyCloseClick(vcl::TObject*) { ShowOverlayPanel(false, true, PanelCopy); }

// The date format's row comes or goes: the layout moves the rows below and builds the preview anew.
void TFormMain::CheckBoxSaveSubFolderTakenDateClick(vcl::TObject*) { LayoutCopyPanel(); }

void TFormMain::CheckBoxSaveSubFolderAlbumClick(vcl::TObject*) { RefreshFolderPreview(); }

void TFormMain::CheckBoxSaveSubFolderPersonClick(vcl::TObject*) { RefreshFolderPreview(); }

void TFormMain::iPhoneStyleCheckBoxShowDateFormatChange(vcl::TObject*, int) { RefreshFolderPreview(); }

// ---- What the boxes say ----------------------------------------------------------------------------------------
bool TFormMain::CopyOptionCounts(const TOrbBox* Box) {
  // A sub-folder box the panel does not show for this source says nothing, even when it kept its check mark.
  return Box && Box->Visible() && Box->Select();
}

bool TFormMain::CopyOptionChecked(const TOrbBox* Box) {
  // The Live Photo, JPEG-copy and full-resolution boxes count by their check mark alone: a copy started from
  // the menu keeps the choices of the panel's last opening, whatever source that opening showed them for
  // (the copy itself decides which sources they apply to).
  return Box && Box->Select();
}

TTargetPathOptions TFormMain::CopyTargetOptions() const {
  TTargetPathOptions options;
  options.saveDir = FSaveDir;
  options.byAlbum = CopyOptionCounts(CheckBoxSaveSubFolderAlbum);
  options.byPerson = CopyOptionCounts(CheckBoxSaveSubFolderPerson);
  options.byTakenDate = CopyOptionCounts(CheckBoxSaveSubFolderTakenDate);
  options.dateFormatIndex = iPhoneStyleCheckBoxShowDateFormat->CheckIndex();
  return options;
}

TDeviceCopyOptions TFormMain::DeviceCopyOptions() const {
  TDeviceCopyOptions options;
  options.target = CopyTargetOptions();
  options.livePhoto = CopyOptionChecked(CheckBoxSaveCopyLivephoto);
  options.convertHeic = CopyOptionChecked(CheckBoxSaveConvertHEIC);
  options.format = FFileFormat;
  options.dataDir = FDataDir;
  return options;
}

TCopyItem TFormMain::CopyItemOf(const TiPhoneImageSelect& Tile) {
  TCopyItem item;
  item.devicePath = Tile.ImageFilePathIniDevice;
  item.imageID = Tile.ImageID;
  item.isLivePhoto = Tile.IsLivePhoto;
  item.takenUnixTime = Tile.TakenUnixTime;
  item.albumName = Tile.AlbumName;
  item.personName = Tile.PersonName;
  return item;
}

// ---- Target paths ----------------------------------------------------------------------------------------------
bool TFormMain::PrepareCopyTarget(const TCopyItem& Item, const std::string& FileName, std::string& Path,
                                  std::string& Error) {
  Path.clear();
  TiDevice* device = nullptr;
  GetCurrentiDevice(device);
  const TiDeviceType kind = device ? device->iDeviceType() : itNone;
  const std::string name = rtl::LocalFileName(FileName);
  // The item's Live Photo movie and JPEG copy are written beside it later: their names must be free too.
  const unsigned companions = ItemCompanions(kind, Item, CopyOptionChecked(CheckBoxSaveCopyLivephoto),
                                             CopyOptionChecked(CheckBoxSaveConvertHEIC), name);
  return PrepareTargetPath(CopyTargetOptions(), Item, name, companions, Path, Error);
}

void TFormMain::BuildTargetPath(TiPhoneImageSelect* Tile, const std::string& FileName, std::string& Path) {
  std::string error;
  if (!Tile || !PrepareCopyTarget(CopyItemOf(*Tile), FileName, Path, error)) Path.clear();
}

void TFormMain::BuildCopyPanel() {
  TBuilder b(this);
  PanelCopy = b.Panel(this, "PanelCopy", 0, 0, 520, 380);
  PanelCopy->Hide();
  TOrbPanel* p = PanelCopy;
  LabelCopyTitle = b.Label(p, "LabelCopyTitle", "No Photo Selected", 12, kInk, vcl::fsBold);
  LabelSaveSubTitle1 = b.Label(p, "LabelSaveSubTitle1", "Folders", 10, kInk, vcl::fsBold);
  CheckBoxSaveSubFolderTakenDate = b.CheckBox(p, "CheckBoxSaveSubFolderTakenDate", "Create Sub Folder :", 140);
  LabelSaveSubFolderTakenDate = b.Label(p, "LabelSaveSubFolderTakenDate", "Image/Video Taken Date", 9, kInk);
  PanelSettingsDateBack = b.Panel(p, "PanelSettingsDateBack", 0, 0, 260, 32);
  LabelSettingsDateFormat = b.Label(PanelSettingsDateBack, "LabelSettingsDateFormat", "Format:", 9, kInkSoft);
  iPhoneStyleCheckBoxShowDateFormat =
      b.Make<TiPhoneStyleCheckBoxPanel>(PanelSettingsDateBack, "iPhoneStyleCheckBoxShowDateFormat", 60, 2, 190, 28);
  CheckBoxSaveSubFolderAlbum = b.CheckBox(p, "CheckBoxSaveSubFolderAlbum", "Create Sub Folder :", 140);
  LabelSaveSubFolderAlbum = b.Label(p, "LabelSaveSubFolderAlbum", "Album Name", 9, kInk);
  CheckBoxSaveSubFolderPerson = b.CheckBox(p, "CheckBoxSaveSubFolderPerson", "Create Sub Folder :", 140);
  LabelSaveSubFolderPerson = b.Label(p, "LabelSaveSubFolderPerson", "Person Name", 9, kInk);
  LabelSaveSubTitle2 = b.Label(p, "LabelSaveSubTitle2", "Options", 10, kInk, vcl::fsBold);
  CheckBoxSaveFullResolution =
      b.CheckBox(p, "CheckBoxSaveFullResolution", "Save Full Resolution Image, if it exists", 300);
  CheckBoxSaveConvertHEIC = b.CheckBox(p, "CheckBoxSaveConvertHEIC", "Convert .heic && .heif to .jpg", 300);
  CheckBoxSaveCopyLivephoto = b.CheckBox(p, "CheckBoxSaveCopyLivephoto", "Save Live Photo, if it exists", 300);
  PanelCopyFolderPreview = b.Panel(p, "PanelCopyFolderPreview", 0, 0, 200, 120, vcl::RGB(248, 249, 251));
  PanelCopyBottom = b.Bar(p, "PanelCopyBottom", "BARBOTTOM_IOS7", vcl::alBottom, 34);
  ButtonCopyOK = b.Button(PanelCopyBottom, "ButtonCopyOK", "OK", 100, 24);
  ButtonCopyClose = b.Button(PanelCopyBottom, "ButtonCopyClose", "Close", 100, 24, false);
  WireCopyPanel();
}

}  // namespace lumora
