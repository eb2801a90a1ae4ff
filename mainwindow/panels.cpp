// The content area shows one content panel at a time; over it at most one overlay panel, the ones it covered
// remembered and brought back in a fixed order, with a grey mask over the controls behind. The status line is
// the notifier; the loading panel shows a turning loader with a caption.
#include <algorithm>

#include "controls/control_common.h"
#include "foundation/common_controller.h"
#include "foundation/gui/resources.h"
#include "foundation/process_messages.h"
#include "mainwindow/concern_parts.h"
#include "mainwindow/form_building.h"
#include "mainwindow/main_form.h"
#include "mainwindow/status_text.h"

namespace lumora {

struct TFormMain::TPanelsState {
  static void RepaintMaskedControls(TFormMain& F);
};

using namespace build;

void TFormMain::ShowContentPanel(TPanelDisplayType DisplayType) {
  TOrbPanel* shown = nullptr;
  switch (DisplayType) {
    case pdtLoading:
      shown = PanelLoading;
      ImageiDeviceConnectionArrow->Hide();
      break;
    case pdtiTunesBackup: shown = PanelBackupInfo; break;
    case pdtDevice: break;
    case pdtFolder: shown = PanelFolder; break;
    case pdtThumbs:
    case pdtPerson: shown = PanelMedia; break;
    case pdtiTunesCache: shown = PaneliTunesCache; break;
    case pdtiDeviceInfo: shown = PaneliDeviceInfo; break;
  }
  for (TOrbPanel* p : {PanelLoading, PanelBackupInfo, PanelFolder, PanelMedia, PaneliTunesCache, PaneliDeviceInfo})
    p->SetVisible(p == shown);
  LayoutMainWindow();
  ProcessMessages();
}

void TFormMain::ShowOverlayPanel(bool Show, bool WithMask, TOrbPanel* Panel) {
  if (!Panel || Panel->Visible() == Show) return;
  TOrbPanel* const overlays[] = {PanelCopy, PanelInfo, PanelDetectiDevices, PanelContactSupport,
                                 PaneliTunesCacheSearch};
  const bool hidesContent = Panel == PanelInfo || Panel == PanelCopy || Panel == PanelDetectiDevices;
  // The panel takes its new state before the content changes: that change pumps messages, and what they run
  // (a device's report, a drive that came) finds the overlays as they are. Before, a panel shown meanwhile
  // missed the one being shown, and both stood open, one over the other.
  if (Show) {
    for (TOrbPanel* other : overlays) {
      if (other == Panel || !other->Visible()) continue;
      other->Hide();
      other->HideForOtherPanel = true;
    }
    Panel->HideForOtherPanel = false;  // shown now, it waits under none
    Panel->BringToFront();
    if (WithMask) {
      TCommonController::GetInstance()->SetControlsIsAvailable(true);
      TPanelsState::RepaintMaskedControls(*this);
    }
    Panel->SetVisible(true);
    // Nothing of the content shows behind these three.
    if (hidesContent) ShowContentPanel(pdtLoading);
  } else {
    TOrbPanel* uncovered = nullptr;
    for (TOrbPanel* other : overlays) {
      if (other != Panel && other->HideForOtherPanel) {
        uncovered = other;
        break;
      }
    }
    if (uncovered) {
      uncovered->HideForOtherPanel = false;
      uncovered->Show();
      uncovered->BringToFront();
    } else {
      TCommonController::GetInstance()->SetControlsIsAvailable(false);
      TPanelsState::RepaintMaskedControls(*this);
      if (ImageLoader->Visible() && ImageLoader->Animate()) {
        ImageLoader->SetAnimate(false);
        ImageLoader->SetAnimate(true);
      }
    }
    const bool blockerStays = (PanelInfo->Visible() && PanelInfo != Panel) ||
                              (PanelDetectiDevices->Visible() && PanelDetectiDevices != Panel);
    Panel->SetVisible(false);
    if (!blockerStays && hidesContent) ShowContentPanel(FAppDisplayType);
  }
}

// False while a panel that asks something of the user is open over the dimmed tree, or waits under another
// one to come back.
bool TFormMain::TreeTakesClicks() const {
  // The connection status and the cache search are closed by a click on the tree; the others wait for their
  // own answer. A copy panel that a click on the tree would bring back holds a selection of the source shown.
  for (const TOrbPanel* p : {PanelCopy, PanelInfo, PanelContactSupport})
    if (p->Visible() || p->HideForOtherPanel) return false;
  return true;
}

// The source shown is another now (another node, or the device's node holds another device): a copy panel
// opened on the one before is closed and never comes back.
void TFormMain::SourceChanged() {
  ++FSourceSerial;
  if (PanelCopy->Visible())
    ShowOverlayPanel(false, true, PanelCopy);
  else
    PanelCopy->HideForOtherPanel = false;
}

int TFormMain::TConcernParts::LayoutContentPanels(TFormMain& F, int Bottom) {
  F.PanelLoading->SetBounds(F.PanelLoading->Left(), F.PanelLoading->Top(),
                            F.PanelLoading->Parent()->ClientWidth() - F.PanelLoading->Left() - S(4),
                            Bottom - F.PanelLoading->Top());
  for (TOrbPanel* p :
       {F.PanelMedia, F.PanelFolder, F.PaneliDeviceInfo, F.PanelBackupInfo, F.PaneliTunesBackup, F.PaneliTunesCache})
    p->SetBounds(F.PanelLoading->Left(), F.PanelLoading->Top(), F.PanelLoading->Width(), F.PanelLoading->Height());
  return F.PanelLoading->Top() + F.PanelLoading->Height();
}

void TFormMain::TConcernParts::LayoutOverlayAndShownPanels(TFormMain& F) {
  SetControlInParentControl(AsIControl(F.PanelContactSupport), 1, 1, 0, 0);
  // The notice at its own size, or as high as the content area where that is lower (the tall privacy notice
  // at a large factor), and never beyond it, where it would cover the link and the Save button.
  F.PanelInfo->SetHeight(std::min(S(F.PanelInfo->HeightDPIIndependent()), F.PanelLoading->Height()));
  SetControlInParentControl(AsIControl(F.PanelInfo), 1, 1, 0, 0);
  F.PanelInfo->SetTop(std::clamp(F.PanelInfo->Top(), F.PanelLoading->Top(),
                                 F.PanelLoading->Top() + F.PanelLoading->Height() - F.PanelInfo->Height()));
  if (F.PanelInfo->Visible()) TConcernParts::LayoutInfoPanel(F);
  if (F.PanelCopy->Visible()) TConcernParts::PlaceCopyPanel(F);
  if (F.PanelDetectiDevices->Visible()) {
    // After a change of monitor the table is laid out for the new factor before the panel is placed.
    TConcernParts::InitConnectionStatusPanel(F);
    TConcernParts::LayoutConnectionStatusPanel(F);
    TConcernParts::PlaceConnectionStatusPanel(F);
  }

  if (F.PanelMedia->Visible()) TConcernParts::LayoutMediaPanel(F);
  if (F.PanelBackupInfo->Visible()) TConcernParts::LayoutBackupInfoPanel(F);
  if (F.PaneliTunesBackup->Visible()) TConcernParts::LayoutBackupsPanel(F);
  if (F.PaneliTunesCache->Visible()) TConcernParts::LayoutCachePanel(F);
  if (F.PaneliDeviceInfo->Visible()) TConcernParts::LayoutDeviceInfoPanel(F);
  if (F.PaneliTunesCacheSearch->Visible()) TConcernParts::LayoutCacheSearchPanel(F);
}

void TFormMain::TPanelsState::RepaintMaskedControls(TFormMain& F) {
  TCommonController* c = TCommonController::GetInstance();
  c->RepaintControlsNeedMask();
  const vcl::TColor color = c->ControlsIsAvailable() ? vcl::RGB(170, 170, 170) : vcl::clWhite;
  F.ImagesBox->SetColor(color);
  F.PanelLoading->SetColor(color);
  F.PanelFolder->SetColor(color);
  F.PanelMedia->SetColor(color);
  F.ScrollBoxLeft->SetColor(color);
}

void TFormMain::ShowLoadingPanel(bool Show, const std::string& Caption) {
  ImageLoader->AnimationSpeed = 200;
  LabelLoader->SetCaption(Caption);
  if (Show) {
    ShowContentPanel(pdtLoading);
    const double f = DPIAdjust();
    const int left =
        (PanelLoading->Width() - ImageLoader->Width() - LabelLoader->Width() - vcl::RoundHalfEven(10 * f)) / 2;
    const int top = (PanelLoading->Height() - ImageLoader->Height()) / 2 - vcl::RoundHalfEven(16 * f);
    ImageLoader->SetBounds(left, top, ImageLoader->Width(), ImageLoader->Height());
    LabelLoader->SetBounds(left + ImageLoader->Width() + vcl::RoundHalfEven(10 * f),
                           top + (ImageLoader->Height() - LabelLoader->Height()) / 2, LabelLoader->Width(),
                           LabelLoader->Height());
  }
  ImageLoader->SetAnimate(Show);
  ImageLoader->SetVisible(Show);
  LabelLoader->SetVisible(Show);
  if (!Show) ButtonLoaderCancel->Hide();
  if (ButtonLoaderCancel->Visible())
    ButtonLoaderCancel->SetBounds((PanelLoading->Width() - ButtonLoaderCancel->Width()) / 2,
                                  ImageLoader->Top() + ImageLoader->Height() + vcl::RoundHalfEven(24 * DPIAdjust()),
                                  ButtonLoaderCancel->Width(), ButtonLoaderCancel->Height());
  ProcessMessages();
}

void TFormMain::ShowStatusText(const std::string& Text) {
  Notifier->ClearProgress();
  // What the line said before (a copy's whole result) is not said of this text; a text the line cuts shows
  // whole over it.
  const std::string shown = CutStatusText(Text);
  Notifier->SetHint(shown == Text ? std::string() : Text);
  Notifier->SetShowHint(shown != Text);
  Notifier->SetCaption(shown);
  ProcessMessages();
}

void TFormMain::TConcernParts::ClearCopyResult(TFormMain& F) {
  const std::string shown = F.Notifier->Caption();
  if (!shown.empty() && shown == F.FCopy.ResultText) F.ShowStatusText("");
}

void TFormMain::SetBackupAtomTotal(vcl::TObject*, int64_t Total) {
  Notifier->SetSectionMaxValue(Total);
  ProcessMessages();
}

void TFormMain::ShowBackupAtomProgress(vcl::TObject*, int64_t Count) { Notifier->SetSectionCurrentValue(Count); }

void TFormMain::ShowInstallProgress(vcl::TObject*, int Progress) {
  ProgressiDeviceInfoNoiTunes->SetSectionCurrentValue(Progress);
  ProcessMessages();
}

void TFormMain::TimerNotifierTimer(vcl::TObject*) {}

void TFormMain::TConcernParts::BuildContentPanels(TFormMain& F) {
  TBuilder b(&F);
  F.PanelLoading = b.Panel(&F, "PanelLoading", 241, 37, 779, 695);
  F.ImageLoader = b.Image(F.PanelLoading, "ImageLoader", 0, 0, 40, 40);
  F.ImageLoader->Center = true;
  F.ImageLoader->Hide();
  F.LabelLoader = b.Label(F.PanelLoading, "LabelLoader", "", 10, build::kInkSoft);
  F.ButtonLoaderCancel = b.Button(F.PanelLoading, "ButtonLoaderCancel", "Cancel", 100, 30, false);
  F.ButtonLoaderCancel->Hide();
  F.PanelMedia = b.Panel(&F, "PanelMedia", 241, 37, 779, 695);
  F.PanelFolder = b.Panel(&F, "PanelFolder", 241, 37, 779, 695);
  F.PaneliDeviceInfo = b.Panel(&F, "PaneliDeviceInfo", 241, 37, 779, 695);
  F.PanelBackupInfo = b.Panel(&F, "PanelBackupInfo", 241, 37, 779, 695);
  F.PaneliTunesBackup = b.Panel(&F, "PaneliTunesBackup", 241, 37, 779, 695);
  F.PaneliTunesCache = b.Panel(&F, "PaneliTunesCache", 241, 37, 779, 695);
  for (TOrbPanel* p :
       {F.PanelMedia, F.PanelFolder, F.PaneliDeviceInfo, F.PanelBackupInfo, F.PaneliTunesBackup, F.PaneliTunesCache})
    p->Hide();

  F.PanelMedia->OnClick = [&F](vcl::TObject* s) { F.PanelMediaClick(s); };
  F.ButtonLoaderCancel->OnClick = [&F](vcl::TObject*) { F.CancelPasswordCheck(); };
  for (TOrbPanel* p : {F.PanelLoading, F.PanelMedia}) TConcernParts::WireWindowDrag(F, p);
}

// The loading panel's animation and the status line's font and bar, once with the form; the device panel is
// dimmed under an overlay's mask.
void TFormMain::TConcernParts::SkinContentPanels(TFormMain& F) {
  if (const std::string gif = ProgramResourceFile("LOADERGIF"); !gif.empty()) {
    F.ImageLoader->Picture().LoadFromFileWhenUsed(gif);
    F.ImageLoader->PictureChanged();
  }
  F.ImageLoader->AnimationSpeed = 200;

  F.Notifier->FontNormal.Init(9, vcl::RGB(255, 255, 0), vcl::fsBold, 0);
  F.Notifier->ResourceName_PROGRESSBMP = "NOTIFIER_PROGRESSBMP";
  F.Notifier->ResourceName_PROGRESSPNG = "NOTIFIER_PROGRESSPNG";
  F.Notifier->ResourceName_PROGRESSBack = "NOTIFIER_PROGRESSBACK";
  F.Notifier->SetGlyphStyle(gsStretch);
  TCommonController::GetInstance()->AddControlNeedMask(F.PaneliDeviceInfo->Name(), AsIControl(F.PaneliDeviceInfo));
}

}  // namespace lumora
