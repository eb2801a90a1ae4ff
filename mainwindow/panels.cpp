// The content area shows one content panel at a time; over it at most one overlay panel, the ones it covered
// remembered and brought back in a fixed order, with a grey mask over the controls behind. The status line is
// the notifier; the loading panel shows a turning loader with a caption.
#include <algorithm>

#include "controls/control_common.h"
#include "foundation/common_controller.h"
#include "foundation/gui/resources.h"
#include "foundation/process_messages.h"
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
  if (Show) {
    for (TOrbPanel* other : overlays) {
      if (other == Panel || !other->Visible()) continue;
      other->Hide();
      other->HideForOtherPanel = true;
    }
    Panel->BringToFront();
    if (WithMask) {
      TCommonController::GetInstance()->SetControlsIsAvailable(true);
      TPanelsState::RepaintMaskedControls(*this);
    }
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
    if (!blockerStays && hidesContent) ShowContentPanel(FAppDisplayType);
  }
  Panel->SetVisible(Show);
}

bool TFormMain::TreeTakesClicks() const {
  // The connection status and the cache search are closed by a click on the tree; the others wait for their
  // own answer. A copy panel that a click on the tree would bring back holds a selection of the source shown.
  for (const TOrbPanel* p : {PanelCopy, PanelInfo, PanelContactSupport})
    if (p->Visible() || p->HideForOtherPanel) return false;
  return true;
}

void TFormMain::SourceChanged() {
  ++FSourceSerial;
  if (PanelCopy->Visible())
    ShowOverlayPanel(false, true, PanelCopy);
  else
    PanelCopy->HideForOtherPanel = false;
}

int TFormMain::LayoutContentPanels(int Bottom) {
  PanelLoading->SetBounds(PanelLoading->Left(), PanelLoading->Top(),
                          PanelLoading->Parent()->ClientWidth() - PanelLoading->Left() - S(4),
                          Bottom - PanelLoading->Top());
  for (TOrbPanel* p : {PanelMedia, PanelFolder, PaneliDeviceInfo, PanelBackupInfo, PaneliTunesBackup, PaneliTunesCache})
    p->SetBounds(PanelLoading->Left(), PanelLoading->Top(), PanelLoading->Width(), PanelLoading->Height());
  return PanelLoading->Top() + PanelLoading->Height();
}

void TFormMain::LayoutOverlayAndShownPanels() {
  SetControlInParentControl(AsIControl(PanelContactSupport), 1, 1, 0, 0);
  // The notice at its own size, or as high as the content area where that is lower (the tall privacy notice
  // at a large factor), and never beyond it, where it would cover the link and the Save button.
  PanelInfo->SetHeight(std::min(S(PanelInfo->HeightDPIIndependent()), PanelLoading->Height()));
  SetControlInParentControl(AsIControl(PanelInfo), 1, 1, 0, 0);
  PanelInfo->SetTop(std::clamp(PanelInfo->Top(), PanelLoading->Top(),
                               PanelLoading->Top() + PanelLoading->Height() - PanelInfo->Height()));
  if (PanelInfo->Visible()) LayoutInfoPanel();
  if (PanelCopy->Visible()) PlaceCopyPanel();
  if (PanelDetectiDevices->Visible()) {
    // After a change of monitor the table is laid out for the new factor before the panel is placed.
    InitConnectionStatusPanel();
    LayoutConnectionStatusPanel();
    PlaceConnectionStatusPanel();
  }

  if (PanelMedia->Visible()) LayoutMediaPanel();
  if (PanelBackupInfo->Visible()) LayoutBackupInfoPanel();
  if (PaneliTunesBackup->Visible()) LayoutBackupsPanel();
  if (PaneliTunesCache->Visible()) LayoutCachePanel();
  if (PaneliDeviceInfo->Visible()) LayoutDeviceInfoPanel();
  if (PaneliTunesCacheSearch->Visible()) LayoutCacheSearchPanel();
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
  Notifier->SetCaption(CutStatusText(Text));
  ProcessMessages();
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

void TFormMain::BuildContentPanels() {
  TBuilder b(this);
  PanelLoading = b.Panel(this, "PanelLoading", 241, 37, 779, 695);
  ImageLoader = b.Image(PanelLoading, "ImageLoader", 0, 0, 40, 40);
  ImageLoader->Center = true;
  ImageLoader->Hide();
  LabelLoader = b.Label(PanelLoading, "LabelLoader", "", 10, build::kInkSoft);
  ButtonLoaderCancel = b.Button(PanelLoading, "ButtonLoaderCancel", "Cancel", 100, 30, false);
  ButtonLoaderCancel->Hide();
  PanelMedia = b.Panel(this, "PanelMedia", 241, 37, 779, 695);
  PanelFolder = b.Panel(this, "PanelFolder", 241, 37, 779, 695);
  PaneliDeviceInfo = b.Panel(this, "PaneliDeviceInfo", 241, 37, 779, 695);
  PanelBackupInfo = b.Panel(this, "PanelBackupInfo", 241, 37, 779, 695);
  PaneliTunesBackup = b.Panel(this, "PaneliTunesBackup", 241, 37, 779, 695);
  PaneliTunesCache = b.Panel(this, "PaneliTunesCache", 241, 37, 779, 695);
  for (TOrbPanel* p : {PanelMedia, PanelFolder, PaneliDeviceInfo, PanelBackupInfo, PaneliTunesBackup, PaneliTunesCache})
    p->Hide();

  PanelMedia->OnClick = [this](vcl::TObject* s) { PanelMediaClick(s); };
  ButtonLoaderCancel->OnClick = [this](vcl::TObject*) { CancelPasswordCheck(); };
  for (TOrbPanel* p : {PanelLoading, PanelMedia}) WireWindowDrag(p);
}

// The loading panel's animation and the status line's font and bar, once with the form; the device panel is
// dimmed under an overlay's mask.
void TFormMain::SkinContentPanels() {
  if (const std::string gif = ProgramResourceFile("LOADERGIF"); !gif.empty()) {
    ImageLoader->Picture().LoadFromFileWhenUsed(gif);
    ImageLoader->PictureChanged();
  }
  ImageLoader->AnimationSpeed = 200;

  Notifier->FontNormal.Init(9, vcl::RGB(255, 255, 0), vcl::fsBold, 0);
  Notifier->ResourceName_PROGRESSBMP = "NOTIFIER_PROGRESSBMP";
  Notifier->ResourceName_PROGRESSPNG = "NOTIFIER_PROGRESSPNG";
  Notifier->ResourceName_PROGRESSBack = "NOTIFIER_PROGRESSBACK";
  Notifier->SetGlyphStyle(gsStretch);
  TCommonController::GetInstance()->AddControlNeedMask(PaneliDeviceInfo->Name(), AsIControl(PaneliDeviceInfo));
}

}  // namespace lumora
