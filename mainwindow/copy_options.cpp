// The copy options: "Save" and the panel, and what its boxes mean to a copy. The boxes are read here only,
// once, into the copy's options (TCopyOptions) when "OK" starts the copy; a copy started without the panel
// takes none of its boxes. Once the copy has begun nothing comes back here: every item is planned from that
// value (copy_plan.h, target_paths.h).
#include <algorithm>

#include "controls/control_common.h"
#include "foundation/gui/resources.h"
#include "mainwindow/concern_parts.h"
#include "mainwindow/copy_plan.h"
#include "mainwindow/device_states.h"
#include "mainwindow/form_building.h"
#include "mainwindow/main_form.h"
#include "mainwindow/product.h"
#include "mainwindow/view_support.h"
#include "mainwindow/window_geometry.h"
#include "platform/rtl/on_exit.h"
#include "platform/vcl/dialogs.h"

namespace lumora {

using namespace build;

struct TFormMain::TCopyPanelState {
  bool Inited = false;
  int DPI = 0;
  int Source = -1;  // FSourceSerial when the panel was opened

  // The panel: its handlers wired once with the form, its skin once, its sizes once per DPI, centred.
  static void WireCopyPanel(TFormMain& F);
  static void InitCopyPanel(TFormMain& F);
  static void ShowCopyOptionsPanel(TFormMain& F, int Count);
  static void LayoutCopyPanel(TFormMain& F);
  static void RefreshFolderPreview(TFormMain& F);
  static void CheckBoxSaveSubFolderPersonClick(TFormMain& F, vcl::TObject* Sender);
  static void iPhoneStyleCheckBoxShowDateFormatChange(TFormMain& F, vcl::TObject* Sender, int CheckIndex);
  // A sub-folder box counts for a copy only when the panel shows it and it is checked.
  static bool SubFolderChosen(const TOrbBox* Box);
  // The choices the panel shows now, as the copy it starts takes them.
  static TCopyOptions PanelOptions(const TFormMain& F);
  static void ButtonCopyOKClick(TFormMain& F, vcl::TObject* Sender);
  static void ButtonCopyCloseClick(TFormMain& F, vcl::TObject* Sender);
  static void CheckBoxSaveSubFolderTakenDateClick(TFormMain& F, vcl::TObject* Sender);
  static void CheckBoxSaveSubFolderAlbumClick(TFormMain& F, vcl::TObject* Sender);
};

// ---- "Save" and the panel ---------------------------------------------------------------------------------------
void TFormMain::TCopyPanelState::WireCopyPanel(TFormMain& F) {
  F.ButtonCopyOK->OnClick = [&F](vcl::TObject* s) { TCopyPanelState::ButtonCopyOKClick(F, s); };
  F.ButtonCopyClose->OnClick = [&F](vcl::TObject* s) { TCopyPanelState::ButtonCopyCloseClick(F, s); };
  F.CheckBoxSaveSubFolderTakenDate->OnClick = [&F](vcl::TObject* s) {
    TCopyPanelState::CheckBoxSaveSubFolderTakenDateClick(F, s);
  };
  F.CheckBoxSaveSubFolderAlbum->OnClick = [&F](vcl::TObject* s) {
    TCopyPanelState::CheckBoxSaveSubFolderAlbumClick(F, s);
  };
  F.CheckBoxSaveSubFolderPerson->OnClick = [&F](vcl::TObject* s) { CheckBoxSaveSubFolderPersonClick(F, s); };
  F.iPhoneStyleCheckBoxShowDateFormat->OnChange = [&F](vcl::TObject* s, int index) {
    iPhoneStyleCheckBoxShowDateFormatChange(F, s, index);
  };
  TConcernParts::WireOverlayDrag(F, F.PanelCopy, F.PanelCopy);
}

void TFormMain::ButtonCopyClick(vcl::TObject*) {
  // While a copy runs, "Save" is its Stop, whatever is shown.
  if (FCopy.Job.Held()) {
    StopCopyPhotoClick(this);
    return;
  }
  if (FActivity.Busy()) return;
  TiDevice* device = nullptr;
  TMainTab shown = TMainTab::mtNone;
  if (!PhotosShownForCopy(device, shown)) return;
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
  const bool panelTab = shown != TMainTab::mtNone && shown != TMainTab::mtiTunesCache;
  if (panelTab && SourceKindOf(device->iDeviceType()).copyOptionsPanel) {
    TCopyPanelState::ShowCopyOptionsPanel(*this, count);
  } else {
    CopyOutPhotoClick(this);
  }
}

// A copy takes the selection of the photos shown, never one left behind a panel shown in their place (the
// photo caches', a backup's, a folder's); the persons' faces are no photos to copy.
bool TFormMain::PhotosShownForCopy(TiDevice*& Device, TMainTab& Tab) {
  Device = nullptr;
  Tab = TMainTab::mtNone;
  if (FAppDisplayType == pdtPerson) {
    vcl::MessageBox(this, "Choose a person to copy the photos of that person", kProductDisplayName, vcl::MB_OK);
    return false;
  }
  TiPhoneStyleCheckBoxTab tab;
  if (FAppDisplayType != pdtThumbs || !GetCurrentiDevice(Device) || !Device ||
      !MainTab->GetTab(MainTab->CheckIndex(), tab)) {
    Device = nullptr;
    vcl::MessageBox(this, "No photo was loaded", kProductDisplayName, vcl::MB_OK);
    return false;
  }
  Tab = MainTabOf(tab.DataType);
  return true;
}

void TFormMain::TCopyPanelState::InitCopyPanel(TFormMain& F) {
  const double f = DPIAdjust();
  if (!F.FCopyPanel->Inited) {
    F.FCopyPanel->Inited = true;
    F.PanelCopy->SetColor(vcl::clWhite);
    TiPhoneStyleCheckBoxPanel* strip = F.iPhoneStyleCheckBoxShowDateFormat;
    build::StyleBlueStrip(strip, 26);
    strip->SetTexts({"   Year-Mon   ", "  Year-Mon-Day  "}, "");
    strip->SetCheckIndexWithoutNotification(1);
    for (TOrbBox* b : {F.CheckBoxSaveSubFolderTakenDate, F.CheckBoxSaveSubFolderAlbum, F.CheckBoxSaveSubFolderPerson,
                       F.CheckBoxSaveFullResolution, F.CheckBoxSaveConvertHEIC, F.CheckBoxSaveCopyLivephoto})
      b->SetColor(vcl::clWhite);
    // "Create Sub Folder :" is followed by what the folder is named after, so the box is as wide as its text;
    // the options are too, so that none reaches under the folder preview beside them.
    for (TOrbBox* b : {F.CheckBoxSaveSubFolderTakenDate, F.CheckBoxSaveSubFolderAlbum, F.CheckBoxSaveSubFolderPerson,
                       F.CheckBoxSaveFullResolution, F.CheckBoxSaveConvertHEIC, F.CheckBoxSaveCopyLivephoto}) {
      b->SetAutoSize(true);
      b->SetBoxText(b->GetText());
    }
    F.LabelSaveSubTitle1->SetCaption("Sub Folders");
    F.LabelSaveSubTitle2->SetCaption("Options");
  }
  const int dpi = MonitorDpiY();
  if (F.FCopyPanel->DPI == dpi) return;
  F.FCopyPanel->DPI = dpi;
  F.PanelCopy->SetWidthDPIIndependent(520);
  F.PanelCopy->ChangeChildOnDPI(dpi, dpi, f);
  F.iPhoneStyleCheckBoxShowDateFormat->ChangeDPI(dpi, dpi);
  F.iPhoneStyleCheckBoxShowDateFormat->AddTabFinish();
  F.PanelCopyBottom->SetHeight(vcl::RoundHalfEven(f * 34));
  for (TButton5* b : {F.ButtonCopyOK, F.ButtonCopyClose}) b->SetHeight(vcl::RoundHalfEven(f * 24));
}

void TFormMain::TCopyPanelState::ShowCopyOptionsPanel(TFormMain& F, int Count) {
  InitCopyPanel(F);
  TiDevice* device = nullptr;
  TiPhoneStyleCheckBoxTab tab;
  if (F.GetCurrentiDevice(device) && device && F.MainTab->GetTab(F.MainTab->CheckIndex(), tab)) {
    F.LabelCopyTitle->SetCaption(CopyPanelTitle(Count));
    const TCopyOptionVisibility shown = CopyOptionVisibility(device->iDeviceType(), MainTabOf(tab.DataType));
    F.CheckBoxSaveSubFolderTakenDate->SetVisible(shown.takenDate);
    F.CheckBoxSaveSubFolderAlbum->SetVisible(shown.album);
    F.CheckBoxSaveSubFolderPerson->SetVisible(shown.person);
    F.CheckBoxSaveFullResolution->SetVisible(shown.fullResolution);
    F.CheckBoxSaveConvertHEIC->SetVisible(shown.convertHeic);
    F.CheckBoxSaveCopyLivephoto->SetVisible(shown.livePhoto);
    F.LabelSaveSubFolderTakenDate->SetVisible(shown.takenDate);
    F.LabelSaveSubFolderAlbum->SetVisible(shown.album);
    F.LabelSaveSubFolderPerson->SetVisible(shown.person);
    F.LabelSaveSubTitle1->SetVisible(shown.AnySubFolder());
    F.PanelCopyFolderPreview->SetVisible(shown.AnySubFolder());
    F.LabelSaveSubTitle2->SetVisible(shown.AnyOther());
    // Each opening starts from the same choices, hidden boxes included.
    for (TOrbBox* b : {F.CheckBoxSaveSubFolderTakenDate, F.CheckBoxSaveSubFolderAlbum, F.CheckBoxSaveSubFolderPerson})
      b->SetSelect(false);
    for (TOrbBox* b : {F.CheckBoxSaveFullResolution, F.CheckBoxSaveConvertHEIC, F.CheckBoxSaveCopyLivephoto})
      b->SetSelect(true);
    F.iPhoneStyleCheckBoxShowDateFormat->SetCheckIndexWithoutNotification(1);
    LayoutCopyPanel(F);  // builds the folder preview too, when it is shown
  }
  TConcernParts::PlaceCopyPanel(F);
  F.FCopyPanel->Source = F.FSourceSerial;
  // How the last copy ended is not said of the copy the panel prepares.
  F.ShowStatusText("");
  F.ShowOverlayPanel(true, true, F.PanelCopy);
}

void TFormMain::TConcernParts::PlaceCopyPanel(TFormMain& F) {
  F.PanelCopy->SetLeft((F.ClientWidth() - F.PanelCopy->Width()) / 2);
  F.PanelCopy->SetTop((F.ClientHeight() - F.PanelCopy->Height()) / 2);
}

void TFormMain::TCopyPanelState::LayoutCopyPanel(TFormMain& F) {
  const double f = DPIAdjust();
  const int a = vcl::RoundHalfEven(f * 8);
  const int width = F.PanelCopy->Width();
  F.LabelCopyTitle->SetBounds((width - F.LabelCopyTitle->Width()) / 2, a, F.LabelCopyTitle->Width(),
                              F.LabelCopyTitle->Height());
  int bottom = F.LabelCopyTitle->Top() + F.LabelCopyTitle->Height();
  // Places a visible control gap below the last one at left; a check box takes its label right of it.
  auto place = [&](vcl::TControl* c, int left, int gap, TOrbLabel* label) {
    if (!c->Visible()) return;
    c->SetBounds(left, bottom + gap, c->Width(), c->Height());
    int rowBottom = c->Top() + c->Height();
    if (label) {
      label->SetBounds(c->Left() + c->Width() + vcl::RoundHalfEven(f * 4),
                       c->Top() + (c->Height() - label->Height()) / 2, label->Width(), label->Height());
      rowBottom = std::max(rowBottom, label->Top() + label->Height());
    }
    bottom = rowBottom;
  };
  // The taken-date label keeps its column while its row is hidden: the folder preview stands right of it.
  F.LabelSaveSubFolderTakenDate->SetLeft(4 * a + F.CheckBoxSaveSubFolderTakenDate->Width() + vcl::RoundHalfEven(f * 4));
  place(F.LabelSaveSubTitle1, 2 * a, 3 * a, nullptr);
  place(F.CheckBoxSaveSubFolderTakenDate, 4 * a, a, F.LabelSaveSubFolderTakenDate);
  F.PanelSettingsDateBack->SetVisible(F.CheckBoxSaveSubFolderTakenDate->Visible() &&
                                      F.CheckBoxSaveSubFolderTakenDate->Select());
  if (F.PanelSettingsDateBack->Visible()) {
    F.LabelSettingsDateFormat->SetBounds(0,
                                         (F.PanelSettingsDateBack->Height() - F.LabelSettingsDateFormat->Height()) / 2,
                                         F.LabelSettingsDateFormat->Width(), F.LabelSettingsDateFormat->Height());
    TiPhoneStyleCheckBoxPanel* strip = F.iPhoneStyleCheckBoxShowDateFormat;
    strip->SetBounds(F.LabelSettingsDateFormat->Width() + a, (F.PanelSettingsDateBack->Height() - strip->Height()) / 2,
                     strip->WidthTotal(), strip->Height());
    F.PanelSettingsDateBack->SetWidth(strip->Left() + strip->Width());
  }
  place(F.PanelSettingsDateBack, 4 * a, a, nullptr);
  place(F.CheckBoxSaveSubFolderAlbum, 4 * a, a, F.LabelSaveSubFolderAlbum);
  place(F.CheckBoxSaveSubFolderPerson, 4 * a, a, F.LabelSaveSubFolderPerson);
  place(F.LabelSaveSubTitle2, 2 * a, a, nullptr);
  for (TOrbBox* b : {F.CheckBoxSaveFullResolution, F.CheckBoxSaveConvertHEIC, F.CheckBoxSaveCopyLivephoto})
    place(b, 4 * a, a, nullptr);
  if (F.PanelCopyFolderPreview->Visible()) RefreshFolderPreview(F);
  int height = bottom + 3 * a;
  if (F.PanelCopyFolderPreview->Visible())
    height = std::max(height, F.PanelCopyFolderPreview->Top() + F.PanelCopyFolderPreview->Height() + 3 * a);
  F.PanelCopy->SetHeight(height + F.PanelCopyBottom->Height());
  // The bar's buttons: side by side, 20 apart, centred.
  const int bar = F.PanelCopyBottom->ClientWidth();
  const int buttonTop = (F.PanelCopyBottom->Height() - F.ButtonCopyOK->Height()) / 2;
  F.ButtonCopyOK->SetBounds((bar - F.ButtonCopyOK->Width() - F.ButtonCopyClose->Width() - 20) / 2, buttonTop,
                            F.ButtonCopyOK->Width(), F.ButtonCopyOK->Height());
  F.ButtonCopyClose->SetBounds(F.ButtonCopyOK->Left() + F.ButtonCopyOK->Width() + 20, buttonTop,
                               F.ButtonCopyClose->Width(), F.ButtonCopyClose->Height());
  // Centred as it opens. Once open, a panel that grows or shrinks (the date format's row) keeps its top, so
  // that the boxes a person clicks stay under the pointer; it moves up only as far as the window's bottom asks.
  if (F.PanelCopy->Visible())
    F.PanelCopy->SetTop(KeepPartInPlace(F.PanelCopy->Top(), 0, F.PanelCopy->Height(), 0, F.ClientHeight()));
  else
    TConcernParts::PlaceCopyPanel(F);
}

void TFormMain::TCopyPanelState::RefreshFolderPreview(TFormMain& F) {
  const double f = DPIAdjust();
  TOrbPanel* preview = F.PanelCopyFolderPreview;
  for (int i = preview->ControlCount() - 1; i >= 0; --i) delete preview->Controls(i);
  const std::vector<TFolderPreviewRow> rows = FolderPreviewRows(
      SubFolderChosen(F.CheckBoxSaveSubFolderAlbum), SubFolderChosen(F.CheckBoxSaveSubFolderPerson),
      SubFolderChosen(F.CheckBoxSaveSubFolderTakenDate), F.iPhoneStyleCheckBoxShowDateFormat->CheckIndex());
  build::TBuilder b(&F);
  const int margin = vcl::RoundHalfEven(f * 6), icon = vcl::RoundHalfEven(f * 18);
  int top = margin, width = 0;
  for (const TFolderPreviewRow& row : rows) {
    vcl::TImage* image = b.Image(preview, "", 0, 0, 18, 18);
    build::SetImageSvg(image, row.folderIcon ? "folder.svg" : "subfolder.svg", icon, icon);
    const int left = margin + row.level * vcl::RoundHalfEven(f * 14);
    image->SetBounds(left, top, icon, icon);
    TOrbLabel* text = b.Label(preview, "", row.text, 9, vcl::RGB(139, 139, 139));
    text->SetBounds(left + icon + vcl::RoundHalfEven(f * 4), top + (icon - text->Height()) / 2, text->Width(),
                    text->Height());
    width = std::max(width, text->Left() + text->Width());
    top += icon + vcl::RoundHalfEven(f * 4);
  }
  // Right of the taken-date label, level with the sub-folders' heading.
  preview->SetBounds(
      F.LabelSaveSubFolderTakenDate->Left() + F.LabelSaveSubFolderTakenDate->Width() + vcl::RoundHalfEven(f * 4),
      F.LabelSaveSubTitle1->Top(), width + margin, top - vcl::RoundHalfEven(f * 4) + margin);
}

void TFormMain::TCopyPanelState::ButtonCopyOKClick(TFormMain& F, vcl::TObject*) {
  // The selection the panel counted belongs to the source it was opened on.
  if (F.FCopyPanel->Source >= 0 && F.FCopyPanel->Source != F.FSourceSerial) {
    F.ShowOverlayPanel(false, true, F.PanelCopy);
    return;
  }
  F.StartCopy(PanelOptions(F));
}

void TFormMain::TCopyPanelState::ButtonCopyCloseClick(TFormMain& F, vcl::TObject*) {
  F.ShowOverlayPanel(false, true, F.PanelCopy);
}

// The date format's row comes or goes: the layout moves the rows below and builds the preview anew.
void TFormMain::TCopyPanelState::CheckBoxSaveSubFolderTakenDateClick(TFormMain& F, vcl::TObject*) {
  TCopyPanelState::LayoutCopyPanel(F);
}

void TFormMain::TCopyPanelState::CheckBoxSaveSubFolderAlbumClick(TFormMain& F, vcl::TObject*) {
  TCopyPanelState::RefreshFolderPreview(F);
}

void TFormMain::TCopyPanelState::CheckBoxSaveSubFolderPersonClick(TFormMain& F, vcl::TObject*) {
  RefreshFolderPreview(F);
}

void TFormMain::TCopyPanelState::iPhoneStyleCheckBoxShowDateFormatChange(TFormMain& F, vcl::TObject*, int) {
  RefreshFolderPreview(F);
}

// ---- What the boxes say ----------------------------------------------------------------------------------------
bool TFormMain::TCopyPanelState::SubFolderChosen(const TOrbBox* Box) {
  // A sub-folder box the panel does not show for this source says nothing, even when it kept its check mark.
  return Box && Box->Visible() && Box->Select();
}

TCopyOptions TFormMain::TCopyPanelState::PanelOptions(const TFormMain& F) {
  TCopyOptions options;
  options.target.byAlbum = SubFolderChosen(F.CheckBoxSaveSubFolderAlbum);
  options.target.byPerson = SubFolderChosen(F.CheckBoxSaveSubFolderPerson);
  options.target.byTakenDate = SubFolderChosen(F.CheckBoxSaveSubFolderTakenDate);
  options.target.dateFormatIndex = F.iPhoneStyleCheckBoxShowDateFormat->CheckIndex();
  // The other three count by their check mark alone, shown or not (each opening checks them): the source's
  // kind decides whether they apply to it.
  options.fullResolution = F.CheckBoxSaveFullResolution->Select();
  options.convertHeic = F.CheckBoxSaveConvertHEIC->Select();
  options.livePhoto = F.CheckBoxSaveCopyLivephoto->Select();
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

// ---- Building --------------------------------------------------------------------------------------------------
void TFormMain::TConcernParts::BuildCopyPanel(TFormMain& F) {
  TBuilder b(&F);
  F.PanelCopy = b.Panel(&F, "PanelCopy", 0, 0, 520, 380);
  F.PanelCopy->Hide();
  TOrbPanel* p = F.PanelCopy;
  F.LabelCopyTitle = b.Label(p, "LabelCopyTitle", "No Photo Selected", 12, kInk, vcl::fsBold);
  F.LabelSaveSubTitle1 = b.Label(p, "LabelSaveSubTitle1", "Folders", 10, kInk, vcl::fsBold);
  F.CheckBoxSaveSubFolderTakenDate = b.CheckBox(p, "CheckBoxSaveSubFolderTakenDate", "Create Sub Folder :", 140);
  F.LabelSaveSubFolderTakenDate = b.Label(p, "LabelSaveSubFolderTakenDate", "Image/Video Taken Date", 9, kInk);
  F.PanelSettingsDateBack = b.Panel(p, "PanelSettingsDateBack", 0, 0, 260, 32);
  F.LabelSettingsDateFormat = b.Label(F.PanelSettingsDateBack, "LabelSettingsDateFormat", "Format:", 9, kInkSoft);
  F.iPhoneStyleCheckBoxShowDateFormat =
      b.Make<TiPhoneStyleCheckBoxPanel>(F.PanelSettingsDateBack, "iPhoneStyleCheckBoxShowDateFormat", 60, 2, 190, 28);
  F.CheckBoxSaveSubFolderAlbum = b.CheckBox(p, "CheckBoxSaveSubFolderAlbum", "Create Sub Folder :", 140);
  F.LabelSaveSubFolderAlbum = b.Label(p, "LabelSaveSubFolderAlbum", "Album Name", 9, kInk);
  F.CheckBoxSaveSubFolderPerson = b.CheckBox(p, "CheckBoxSaveSubFolderPerson", "Create Sub Folder :", 140);
  F.LabelSaveSubFolderPerson = b.Label(p, "LabelSaveSubFolderPerson", "Person Name", 9, kInk);
  F.LabelSaveSubTitle2 = b.Label(p, "LabelSaveSubTitle2", "Options", 10, kInk, vcl::fsBold);
  F.CheckBoxSaveFullResolution =
      b.CheckBox(p, "CheckBoxSaveFullResolution", "Save Full Resolution Image, if it exists", 300);
  F.CheckBoxSaveConvertHEIC = b.CheckBox(p, "CheckBoxSaveConvertHEIC", "Convert .heic && .heif to .jpg", 300);
  F.CheckBoxSaveCopyLivephoto = b.CheckBox(p, "CheckBoxSaveCopyLivephoto", "Save Live Photo, if it exists", 300);
  F.PanelCopyFolderPreview = b.Panel(p, "PanelCopyFolderPreview", 0, 0, 200, 120, vcl::RGB(248, 249, 251));
  F.PanelCopyBottom = b.Bar(p, "PanelCopyBottom", "BARBOTTOM_IOS7", vcl::alBottom, 34);
  F.ButtonCopyOK = b.Button(F.PanelCopyBottom, "ButtonCopyOK", "OK", 100, 24);
  F.ButtonCopyClose = b.Button(F.PanelCopyBottom, "ButtonCopyClose", "Close", 100, 24, false);
  TCopyPanelState::WireCopyPanel(F);
}

}  // namespace lumora
