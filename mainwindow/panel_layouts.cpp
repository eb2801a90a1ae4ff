// Layouts of the content panels and of the connection status overlay. Each content panel lies over the
// loading panel's rectangle (the master layout puts it there); these place what is inside. All gaps are
// 96-DPI values scaled by the factor.
#include <algorithm>
#include <utility>

#include "controls/control_common.h"
#include "foundation/common_functions.h"
#include "foundation/gui/gui_bridge.h"
#include "mainwindow/form_building.h"
#include "mainwindow/main_form.h"

namespace lumora {

namespace {
int Bottom(const vcl::TControl* c) { return c->Top() + c->Height(); }
int Right(const vcl::TControl* c) { return c->Left() + c->Width(); }
void Move(vcl::TControl* c, int left, int top) { c->SetBounds(left, top, c->Width(), c->Height()); }
void CentreH(vcl::TControl* c) { SetControlInParentControl(AsIControl(c), 1, 0, 0, 0); }
void CentreV(vcl::TControl* c) { SetControlInParentControl(AsIControl(c), 0, 1, 0, 0); }
// Vertically centred on another control of the same parent.
void CentreOn(vcl::TControl* c, const vcl::TControl* on) { c->SetTop(on->Top() + (on->Height() - c->Height()) / 2); }
}  // namespace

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
}

void TFormMain::LayoutBackupInfoPanel() {
  const int width = PanelBackupInfo->ClientWidth() - S(32);
  // One pass with the password note and the details' row gap; returns where the last box ends.
  auto pass = [&](bool note, int gap) {
    int y = S(16);
    if (PanelBackupInfoUnlock->Visible()) {
      Move(LabelBackupInfoPasswordKey, S(16), S(16));
      Move(EditBackupInfoPassword, Right(LabelBackupInfoPasswordKey) + S(8), S(16));
      CentreOn(LabelBackupInfoPasswordKey, EditBackupInfoPassword);
      Move(ButtonBackupInfoDecrypt, Right(EditBackupInfoPassword) + S(8), EditBackupInfoPassword->Top());
      Move(ButtonBackupInfoGenerateAgain, Right(ButtonBackupInfoDecrypt) + S(8), EditBackupInfoPassword->Top());
      Move(LabelBackupInfoPasswordHint, EditBackupInfoPassword->Left(), Bottom(EditBackupInfoPassword) + S(4));
      Move(LabelBackupInfoForgot, Right(LabelBackupInfoPasswordHint) + S(8), LabelBackupInfoPasswordHint->Top());
      int bottom = LabelBackupInfoPasswordHint->Visible() ? Bottom(LabelBackupInfoPasswordHint)
                                                          : Bottom(EditBackupInfoPassword);
      PanelBackupInfoPasswordNote->SetVisible(note);
      if (note) {
        build::FitLabelHeight(LabelBackupInfoPasswordNote, width - 2 * S(10));  // wrapped, never cut
        Move(LabelBackupInfoPasswordNote, S(10), S(6));
        PanelBackupInfoPasswordNote->SetBounds(0, bottom + S(8), width, Bottom(LabelBackupInfoPasswordNote) + S(6));
        bottom = Bottom(PanelBackupInfoPasswordNote);
      }
      PanelBackupInfoUnlock->SetBounds(S(16), y, width, bottom + S(8));
      y = Bottom(PanelBackupInfoUnlock);
    }
    int rowTop = gap;
    for (size_t i = 0; i < LabelBackupInfoKeys.size(); ++i) {
      Move(LabelBackupInfoKeys[i], S(16), rowTop);
      Move(LabelBackupInfoValues[i], S(16) + S(100), rowTop);
      rowTop = Bottom(LabelBackupInfoKeys[i]) + gap;
    }
    Move(LabelBackupInfoConnect, Right(LabelBackupInfoValues[2]) + S(8), LabelBackupInfoValues[2]->Top());
    Move(LabelBackupInfoElapsed, Right(LabelBackupInfoValues[4]) + S(8), LabelBackupInfoValues[4]->Top());
    Move(LabelBackupInfoIncomplete, Right(LabelBackupInfoValues[8]) + S(8), LabelBackupInfoValues[8]->Top());
    PanelBackupInfoDetails->SetBounds(S(16), y, width, rowTop);
    y = Bottom(PanelBackupInfoDetails);
    if (PanelBackupInfoError->Visible()) {
      Move(Image32BackupInfoError, S(20), S(20));
      Move(LabelBackupInfoErrorTitle, Right(Image32BackupInfoError) + S(20), S(20));
      build::FitLabelHeight(LabelBackupInfoErrorText, width - LabelBackupInfoErrorTitle->Left() - S(20));
      Move(LabelBackupInfoErrorText, LabelBackupInfoErrorTitle->Left(), Bottom(LabelBackupInfoErrorTitle) + S(6));
      int last = Bottom(LabelBackupInfoErrorText);
      if (LabelBackupInfoErrorNote->Visible()) {
        Move(LabelBackupInfoErrorNoteKey, LabelBackupInfoErrorTitle->Left(), last + S(8));
        Move(LabelBackupInfoErrorNote, Right(LabelBackupInfoErrorNoteKey) + S(8), LabelBackupInfoErrorNoteKey->Top());
        last = Bottom(LabelBackupInfoErrorNote);
      }
      Move(ButtonBackupInfoRename, LabelBackupInfoErrorTitle->Left(), last + S(10));
      PanelBackupInfoError->SetBounds(S(16), y + S(16), width, Bottom(ButtonBackupInfoRename) + S(16));
      y = Bottom(PanelBackupInfoError);
    }
    return y;
  };
  // A low window (a large scale factor on a small monitor) narrows the rows' gaps and then gives up the
  // password note, so that the damaged-backup warning below them stays in view.
  const int room = PanelBackupInfo->ClientHeight();
  for (const auto& [note, gap] : {std::pair{true, 16}, {true, 8}, {true, 4}, {false, 4}})
    if (pass(note, S(gap)) <= room) return;
  pass(false, S(2));
}

void TFormMain::LayoutBackupsPanel() {
  // As wide as designed, or as the panel less a margin on each side where the panel is narrower.
  GridiTunesBackupManage->SetBounds(GridiTunesBackupManage->Left(), S(45),
                                    std::min(S(640), PaneliTunesBackup->ClientWidth() - 2 * S(20)),
                                    std::min(S(400), PaneliTunesBackup->ClientHeight() - S(45) - S(20)));
  CentreH(GridiTunesBackupManage);
  Move(LabeliTunesBackupTitle, GridiTunesBackupManage->Left(),
       GridiTunesBackupManage->Top() - S(16) - LabeliTunesBackupTitle->Height());
  Move(ButtonAddiTunesBackup, Right(GridiTunesBackupManage) - ButtonAddiTunesBackup->Width(),
       LabeliTunesBackupTitle->Top() + (LabeliTunesBackupTitle->Height() - ButtonAddiTunesBackup->Height()) / 2);
  FillBackupManageGrid();
}

void TFormMain::LayoutCachePanel() {
  // As wide as designed, or as the panel less a margin on each side where the panel is narrower; the text
  // as wide as the box less its margins and as tall as its lines.
  PaneliTunesCacheBox->SetWidth(std::min(S(620), PaneliTunesCache->ClientWidth() - 2 * S(8)));
  PaneliTunesCacheBox->SetTop(S(18));
  CentreH(PaneliTunesCacheBox);
  build::FitLabelHeight(LabeliTunesCacheText, PaneliTunesCacheBox->ClientWidth() - 2 * S(30));
  LabeliTunesCacheText->SetTop(S(28));
  CentreH(LabeliTunesCacheText);
  const int buttonsWidth = ButtonOpeniTunesCache->Width() + S(20) + ButtonSearchiTunesCache->Width();
  const int left = (PaneliTunesCacheBox->ClientWidth() - buttonsWidth) / 2;
  Move(ButtonOpeniTunesCache, left, Bottom(LabeliTunesCacheText) + S(36));
  Move(ButtonSearchiTunesCache, Right(ButtonOpeniTunesCache) + S(20), ButtonOpeniTunesCache->Top());
  PaneliTunesCacheBox->SetHeight(Bottom(ButtonOpeniTunesCache) + S(28));
}

void TFormMain::LayoutDeviceInfoPanel() {
  // Every box as wide as designed, or as the panel less a margin on each side where the panel is narrower;
  // the guide's pages as tall as designed, or as the room the panel leaves below the tabs.
  const int boxWidth = std::max(0, std::min(S(660), PaneliDeviceInfo->ClientWidth() - 2 * S(8)));
  int y = S(20);
  auto stack = [&](TOrbPanel* box) {
    if (!box->Visible()) return;
    box->SetWidth(boxWidth);
    box->SetTop(y);
    CentreH(box);
    y = Bottom(box);
  };
  if (PaneliDeviceInfoWaitingGuide->Visible()) {
    PaneliDeviceInfoWaitingGuide->SetWidth(boxWidth);
    GuideTab->SetTop(S(6));
    CentreH(GuideTab);
    const int pageTop = Bottom(GuideTab) + S(6);
    const int pageRoom = PaneliDeviceInfo->ClientHeight() - y - pageTop - S(8);
    // Each text as wide as its page less the room of its key, and as tall as its lines.
    for (TOrbLabel* l : {LabeliDeviceInfoGuideiPodMacStep1, LabeliDeviceInfoGuideiPodMacStep2,
                         LabeliDeviceInfoGuideiPodMacNote, LabeliDeviceInfoGuideiPodStep1,
                         LabeliDeviceInfoGuideiPodStep2})
      build::FitLabelHeight(l, boxWidth - S(80) - S(28));
    auto steps = [&](TOrbPanel* page, TOrbLabel* key1, TOrbLabel* value1, TOrbLabel* key2, TOrbLabel* value2,
                     TButton5* action) {
      page->SetBounds(0, pageTop, boxWidth, page->Height());
      Move(key1, S(28), S(28));
      Move(value1, Right(key1) + S(8), key1->Top());
      Move(key2, S(28), Bottom(value1) + S(16));
      Move(value2, Right(key2) + S(8), key2->Top());
      action->SetTop(Bottom(value2) + S(32));
      CentreH(action);
      return Bottom(action);
    };
    int pageBottom = steps(PaneliDeviceInfoGuideiPodMac, LabeliDeviceInfoGuideiPodMacStep1Key,
                           LabeliDeviceInfoGuideiPodMacStep1, LabeliDeviceInfoGuideiPodMacStep2Key,
                           LabeliDeviceInfoGuideiPodMacStep2, ButtoniDeviceInfoWaitingGuideiPodMacAction);
    Move(LabeliDeviceInfoGuideiPodMacNoteKey, S(28), pageBottom + S(32));
    Move(LabeliDeviceInfoGuideiPodMacNote, Right(LabeliDeviceInfoGuideiPodMacNoteKey) + S(8),
         LabeliDeviceInfoGuideiPodMacNoteKey->Top());
    // The picture shows smaller (whole, in proportion) where the page has less room than its own size.
    vcl::TImage* picture = Image32iDeviceInfoGuideiPodMac;
    const int pictureTop = Bottom(LabeliDeviceInfoGuideiPodMacNote) + S(32);
    picture->SetBounds(0, pictureTop, std::max(0, std::min(S(400), boxWidth - 2 * S(28))),
                       std::clamp(pageRoom - pictureTop - S(16), 0, S(160)));
    CentreH(picture);
    PaneliDeviceInfoGuideiPodMac->SetHeight(Bottom(picture) + S(16));
    pageBottom = steps(PaneliDeviceInfoGuideiPod, LabeliDeviceInfoGuideiPodStep1Key, LabeliDeviceInfoGuideiPodStep1,
                       LabeliDeviceInfoGuideiPodStep2Key, LabeliDeviceInfoGuideiPodStep2,
                       ButtoniDeviceInfoWaitingGuideiPodAction);
    PaneliDeviceInfoGuideiPod->SetHeight(pageBottom + S(16));
    // The iPhone page holds the picture-step guide, with the guide's note under it.
    const bool note = LabeliDeviceInfoGuideNote->Visible();
    const int noteRoom = note ? S(4) + LabeliDeviceInfoGuideNote->Height() : 0;
    PaneliDeviceInfoGuideiPhone->SetBounds(0, pageTop, boxWidth,
                                           std::max(0, std::min(S(560), pageRoom - noteRoom)));
    if (RunImagesPanel && RunImagesPanel->Parent() == PaneliDeviceInfoGuideiPhone)
      RunImagesPanel->SetBounds(0, 0, PaneliDeviceInfoGuideiPhone->ClientWidth(),
                                PaneliDeviceInfoGuideiPhone->ClientHeight());
    const int noteTop = Bottom(PaneliDeviceInfoGuideiPhone) + S(4);
    LabeliDeviceInfoGuideNote->SetTop(noteTop);
    CentreH(LabeliDeviceInfoGuideNote);
    Move(LabeliDeviceInfoGuideNoteKey, LabeliDeviceInfoGuideNote->Left() - S(6) - LabeliDeviceInfoGuideNoteKey->Width(),
         noteTop);
    // Without a page (the device-support box stands under the tabs) the guide ends with its tabs.
    int guideBottom = Bottom(GuideTab);
    for (TOrbPanel* page : {PaneliDeviceInfoGuideiPhone, PaneliDeviceInfoGuideiPodMac, PaneliDeviceInfoGuideiPod})
      if (page->Visible()) guideBottom = std::max(guideBottom, Bottom(page) + S(8));
    if (note) guideBottom = std::max(guideBottom, Bottom(LabeliDeviceInfoGuideNote) + S(8));
    PaneliDeviceInfoWaitingGuide->SetHeight(guideBottom);
    stack(PaneliDeviceInfoWaitingGuide);
  }
  if (PaneliDeviceInfoNoiTunes->Visible()) {
    PaneliDeviceInfoNoiTunes->SetWidth(boxWidth);
    Move(Image32iDeviceInfoNoiTunes, S(20), S(20));
    // The message beside the icon, as wide as the box less the icon and three margins.
    build::FitLabelHeight(LabeliDeviceInfoNoiTunes1, boxWidth - Image32iDeviceInfoNoiTunes->Width() - 3 * S(20));
    Move(LabeliDeviceInfoNoiTunes1, Right(Image32iDeviceInfoNoiTunes) + S(20), S(20));
    ProgressiDeviceInfoNoiTunes->SetTop(Bottom(LabeliDeviceInfoNoiTunes1) + S(6));
    CentreH(ProgressiDeviceInfoNoiTunes);
    ButtoniDeviceInfoInstallAppleMobileDeviceSupport->SetTop(Bottom(LabeliDeviceInfoNoiTunes1) + S(26));
    CentreH(ButtoniDeviceInfoInstallAppleMobileDeviceSupport);
    int last = std::max(Bottom(LabeliDeviceInfoNoiTunes1), Bottom(Image32iDeviceInfoNoiTunes));
    for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{
             ProgressiDeviceInfoNoiTunes, ButtoniDeviceInfoInstallAppleMobileDeviceSupport})
      if (c->Visible()) last = std::max(last, Bottom(c));
    PaneliDeviceInfoNoiTunes->SetHeight(last + S(20));
    stack(PaneliDeviceInfoNoiTunes);
  }
  if (PaneliDeviceInfoDeviceInfo->Visible()) {
    int keyTop = S(20);
    for (size_t i = 0; i < LabeliDeviceInfoKeys.size(); ++i) {
      Move(LabeliDeviceInfoKeys[i], S(32), keyTop);
      Move(LabeliDeviceInfoValues[i], S(32) + LabeliDeviceInfoKeys[0]->Width() + S(100), keyTop);
      keyTop = Bottom(LabeliDeviceInfoKeys[i]) + S(16);
    }
    PaneliDeviceInfoDeviceInfo->SetHeight(keyTop);
    stack(PaneliDeviceInfoDeviceInfo);
  }
  if (PaneliDeviceInfoLoading->Visible()) {
    const int box = boxWidth;
    ImageiDeviceInfoLoader->SetLeft((box - ImageiDeviceInfoLoader->Width() - LabeliDeviceInfoLoader->Width() - 10) / 2);
    ImageiDeviceInfoLoader->SetTop(S(16));
    Move(LabeliDeviceInfoLoader, Right(ImageiDeviceInfoLoader) + S(8), 0);
    CentreOn(LabeliDeviceInfoLoader, ImageiDeviceInfoLoader);
    LabeliDeviceInfoLoadingNote->SetTop(Bottom(LabeliDeviceInfoLoader) + S(36));
    PaneliDeviceInfoLoading->SetWidth(boxWidth);
    CentreH(LabeliDeviceInfoLoadingNote);
    PaneliDeviceInfoLoading->SetHeight(Bottom(LabeliDeviceInfoLoadingNote) + S(28));
    stack(PaneliDeviceInfoLoading);
  }
}

void TFormMain::LayoutConnectionStatusPanel() {
  PanelDetectiDevices->SetWidthDPIIndependent(PanelDetectiDevicesConnection->WidthDPIIndependent() + 60);
  // One pass with the gaps around the title, the note, the table and the guide link at `space` percent of
  // their size; the panel takes the height it needs.
  auto pass = [&](int space) {
    auto G = [space](int v96) { return S(v96 * space / 100); };
    LabelDetectiDevicesTitle->SetTop(G(16));
    CentreH(LabelDetectiDevicesTitle);
    Move(Image32DetectiDevicesTitle, LabelDetectiDevicesTitle->Left() - S(12) - Image32DetectiDevicesTitle->Width(), 0);
    CentreOn(Image32DetectiDevicesTitle, LabelDetectiDevicesTitle);
    int y = Bottom(LabelDetectiDevicesTitle) + G(18);
    if (PanelDetectiDevicesNote->Visible()) {
      const int boxWidth = PanelDetectiDevicesConnection->Width();
      LabelDetectiDevicesNote->SetWidth(boxWidth - Image32DetectiDevicesNote->Width() - S(48));
      LabelDetectiDevicesNote->AdjustBounds();  // as tall as its lines at that width
      Move(Image32DetectiDevicesNote, S(12), S(12));
      Move(LabelDetectiDevicesNote, Right(Image32DetectiDevicesNote) + S(12), S(12));
      PanelDetectiDevicesNote->SetBounds(
          PanelDetectiDevicesNote->Left(), y, boxWidth,
          std::max(Image32DetectiDevicesNote->Height(), LabelDetectiDevicesNote->Height()) + S(24));
      CentreH(PanelDetectiDevicesNote);
      y = Bottom(PanelDetectiDevicesNote) + G(18);
    }
    PanelDetectiDevicesConnection->SetTop(y);
    CentreH(PanelDetectiDevicesConnection);
    Move(LabelDetectiDevicesGuide, PanelDetectiDevices->ClientWidth() - S(18) - LabelDetectiDevicesGuide->Width(),
         Bottom(PanelDetectiDevicesConnection) + G(12));
    Move(Image32DetectiDevicesGuide, LabelDetectiDevicesGuide->Left() - S(4) - Image32DetectiDevicesGuide->Width(), 0);
    CentreOn(Image32DetectiDevicesGuide, LabelDetectiDevicesGuide);
    PanelDetectiDevices->SetHeight(Bottom(LabelDetectiDevicesGuide) + G(16) + PanelDetectiDevicesBottom->Height());
  };
  // The panel stays inside the content area: a low window (a long note at a large factor) narrows the gaps.
  for (int space : {100, 50, 25}) {
    pass(space);
    if (PanelDetectiDevices->Height() <= PanelLoading->Height()) break;
  }
  SetControlInParentControl(AsIControl(ButtonDetectiDeviceOK), 1, 1, 0, 0);
}

}  // namespace lumora
