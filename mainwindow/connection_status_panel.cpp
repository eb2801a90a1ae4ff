// The connection status panel: an overlay under an arrow that points at the device root's link button, with
// a note box for what just happened and a table of the three kinds of device (iPhone / iPad / iPod touch,
// iPod, Mac-formatted iPod), each with its icon, its state and the action its state offers.
#include "controls/control_common.h"
#include "foundation/common_controller.h"
#include "foundation/common_functions.h"
#include "foundation/gui/gui_bridge.h"
#include "foundation/gui/resources.h"
#include "mainwindow/device_states.h"
#include "mainwindow/form_building.h"

namespace lumora {

using namespace build;

struct TFormMain::TConnectionPanelState {
  int DPI = 0;
  bool Inited = false;
  // While the panel stays open the table keeps at least this distance from its top (0: none): a shorter note
  // after a click would otherwise move the rows up, and the next click would land on the row below.
  int KeptTableTop = 0;

  static void AlignConnectionColumns(TFormMain& F);
  static void LabelDetectiDevicesGuideClick(TFormMain& F, vcl::TObject* Sender);
};

void TFormMain::InitConnectionStatusPanel() {
  const double f = DPIAdjust();
  if (!FConnectionPanel->Inited) {
    FConnectionPanel->Inited = true;
    PanelDetectiDevicesBottom->SetAlign(vcl::alBottom);
    if (auto* bmp = GetResourceBMP("BARBOTTOM_IOS7")) PanelDetectiDevicesBottom->SetGlyph(*bmp);
    if (auto* bmp = GetResourceBMP("panelbackf3f3f3")) PanelDetectiDevicesConnection->SetGlyph(*bmp);
    if (auto* bmp = GetResourceBMP("panelbackf8d7da")) PanelDetectiDevicesNote->SetGlyph(*bmp);
    // Their rounded corners keep their size whatever the box's.
    PanelDetectiDevicesConnection->SetGlyphStyle(gsSplit);
    PanelDetectiDevicesNote->SetGlyphStyle(gsSplit);
    PanelDetectiDevices->SetColor(vcl::clWhite);
    // A note takes as many lines as it needs.
    LabelDetectiDevicesNote->SetAutoSize(true);
    if (auto* strip = GetResourceBMP("Button5_5")) ButtonDetectiDeviceOK->SetGlyph(*strip);
    build::SetButtonFonts(ButtonDetectiDeviceOK, 9, vcl::clWhite, vcl::clWhite, vcl::RGB(136, 191, 255), vcl::fsBold);
  }
  const int dpi = MonitorDpiY();
  if (FConnectionPanel->DPI == dpi) return;
  FConnectionPanel->DPI = dpi;
  FConnectionPanel->KeptTableTop = 0;

  TOrbPanel* t = PanelDetectiDevicesConnection;
  for (TOrbLabel* l :
       {LabelDetectiDevicesiDevice, LabelDetectiDevicesStatus, LabelDetectiDevicesAction, LabelDetectiPhone,
        LabelDetectiPodWindows, LabelDetectiPodMac, LabelDetectiPhoneStatus, LabelDetectiPodWindowsStatus,
        LabelDetectiPodMacStatus, LabelDetectiPhoneAction, LabelDetectiPodWindowsAction, LabelDetectiPodMacAction,
        LabelDetectiDevicesGuide, LabelDetectiDevicesTitle}) {
    l->ChangeDPI(dpi, dpi);
    l->AdjustBounds();
  }
  // Headers: "Status" right of the middle, "iDevices" and "Action" centred in the room on either side.
  LabelDetectiDevicesStatus->SetLeft((t->Width() - LabelDetectiDevicesStatus->Width()) / 2 +
                                     vcl::RoundHalfEven(f * 58));
  LabelDetectiDevicesStatus->SetTop(vcl::RoundHalfEven(f * 12));
  LabelDetectiDevicesiDevice->SetLeft(
      vcl::RoundHalfEven((LabelDetectiDevicesStatus->Left() - LabelDetectiDevicesiDevice->Width()) / 2.0));
  LabelDetectiDevicesiDevice->SetTop(LabelDetectiDevicesStatus->Top());
  const int room = t->Width() - Right(LabelDetectiDevicesStatus);
  LabelDetectiDevicesAction->SetLeft(Right(LabelDetectiDevicesStatus) +
                                     vcl::RoundHalfEven((room - LabelDetectiDevicesAction->Width()) / 2.0));
  LabelDetectiDevicesAction->SetTop(LabelDetectiDevicesStatus->Top());
  LabelDetectiDevicesLine->SetBounds(30, Bottom(LabelDetectiDevicesiDevice) + vcl::RoundHalfEven(f * 4),
                                     t->Width() - 60, std::max(1, vcl::RoundHalfEven(f)));
  // The three rows.
  LabelDetectiPhone->SetLeft(LabelDetectiDevicesiDevice->Left() +
                             (LabelDetectiDevicesiDevice->Width() - LabelDetectiPhone->Width()) / 2 +
                             vcl::RoundHalfEven(f * 20));
  LabelDetectiPhone->SetTop(Bottom(LabelDetectiDevicesLine) + vcl::RoundHalfEven(f * 28));
  LabelDetectiPodWindows->SetBounds(LabelDetectiPhone->Left(), Bottom(LabelDetectiPhone) + vcl::RoundHalfEven(f * 28),
                                    LabelDetectiPodWindows->Width(), LabelDetectiPodWindows->Height());
  LabelDetectiPodMac->SetBounds(LabelDetectiPhone->Left(), Bottom(LabelDetectiPodWindows) + vcl::RoundHalfEven(f * 28),
                                LabelDetectiPodMac->Width(), LabelDetectiPodMac->Height());
  const int icon = vcl::RoundHalfEven(f * 32);
  struct Row {
    vcl::TImage* image;
    const char* svg;
    TOrbLabel* label;
  } rows[] = {{Image32DetectiPhone, "iphone.svg", LabelDetectiPhone},
              {Image32DetectiPodWindows, "ipod.svg", LabelDetectiPodWindows},
              {Image32DetectiPodMac, "ipodmac.svg", LabelDetectiPodMac}};
  for (const Row& r : rows) {
    build::SetImageSvg(r.image, r.svg, icon, icon);
    r.image->SetLeft(r.label->Left() - vcl::RoundHalfEven(f * 12) - icon);
    CentreOn(r.image, r.label);
  }
  const int check = vcl::RoundHalfEven(f * 20);
  build::SetImageSvg(Image32DetectiDevicesCheck, "check-circle.svg", check, check);
  build::SetImageSvg(Image32DetectiDevicesGuide, "question-circle.svg", check, check);
  build::SetImageSvg(Image32DetectiDevicesTitle, "link-45deg.svg", vcl::RoundHalfEven(f * 26),
                     vcl::RoundHalfEven(f * 26));
  t->SetHeight(Bottom(LabelDetectiPodMac) + vcl::RoundHalfEven(f * 20));
  t->SetHeightDPIIndependent(vcl::RoundHalfEven(t->Height() / f));
  TConnectionPanelState::AlignConnectionColumns(*this);
}

// The state and action cells: the first row's centred under its header, the others left-aligned with it; the
// check mark beside the icon of the row of the device that is read.
void TFormMain::TConnectionPanelState::AlignConnectionColumns(TFormMain& F) {
  const double f = DPIAdjust();
  TOrbLabel* const status[] = {F.LabelDetectiPhoneStatus, F.LabelDetectiPodWindowsStatus, F.LabelDetectiPodMacStatus};
  TOrbLabel* const action[] = {F.LabelDetectiPhoneAction, F.LabelDetectiPodWindowsAction, F.LabelDetectiPodMacAction};
  TOrbLabel* const rows[] = {F.LabelDetectiPhone, F.LabelDetectiPodWindows, F.LabelDetectiPodMac};
  for (int i = 0; i < 3; ++i) {
    status[i]->AdjustBounds();
    action[i]->AdjustBounds();
    status[i]->SetLeft(i == 0 ? F.LabelDetectiDevicesStatus->Left() +
                                    (F.LabelDetectiDevicesStatus->Width() - status[0]->Width()) / 2
                              : status[0]->Left());
    action[i]->SetLeft(i == 0 ? F.LabelDetectiDevicesAction->Left() +
                                    (F.LabelDetectiDevicesAction->Width() - action[0]->Width()) / 2
                              : action[0]->Left());
    CentreOn(status[i], rows[i]);
    CentreOn(action[i], rows[i]);
  }
  vcl::TImage* icon = nullptr;
  switch (StatusRowOf(F.iDevicePhone ? F.iDevicePhone->iDeviceType() : itNone)) {
    case TStatusRow::srPhone: icon = F.Image32DetectiPhone; break;
    case TStatusRow::srPod: icon = F.Image32DetectiPodWindows; break;
    case TStatusRow::srMac: icon = F.Image32DetectiPodMac; break;
    case TStatusRow::srNone: break;
  }
  if (icon) {
    F.Image32DetectiDevicesCheck->SetLeft(icon->Left() - vcl::RoundHalfEven(f * 8) -
                                          F.Image32DetectiDevicesCheck->Width());
    CentreOn(F.Image32DetectiDevicesCheck, icon);
  }
}

void TFormMain::SetConnectionStatusTexts(TiDeviceConnectType State, TiDeviceType Kind) {
  TOrbLabel* status = nullptr;
  TOrbLabel* action = nullptr;
  switch (StatusRowOf(Kind)) {
    case TStatusRow::srNone: return;
    case TStatusRow::srPhone: status = LabelDetectiPhoneStatus, action = LabelDetectiPhoneAction; break;
    case TStatusRow::srPod: status = LabelDetectiPodWindowsStatus, action = LabelDetectiPodWindowsAction; break;
    case TStatusRow::srMac: status = LabelDetectiPodMacStatus, action = LabelDetectiPodMacAction; break;
  }
  const TConnectionTexts texts = ConnectionStatusTexts(State);
  status->SetCaption(texts.Status);
  action->SetCaption(texts.Action);
  action->SetEnabled(true);
  TConnectionPanelState::AlignConnectionColumns(*this);
}

void TFormMain::ShowConnectionStatusPanel(const std::string& Note, const std::string& IconName) {
  // Shown again while open: the rows stay where they are. Opened, or at a new factor: laid out anew.
  const int keep = PanelDetectiDevices->Visible() ? PanelDetectiDevicesConnection->Top() : 0;
  const int dpi = FConnectionPanel->DPI;
  InitConnectionStatusPanel();
  FConnectionPanel->KeptTableTop = FConnectionPanel->DPI == dpi ? keep : 0;
  const double f = DPIAdjust();
  PanelDetectiDevicesNote->SetVisible(!Note.empty());
  LabelDetectiDevicesNote->SetCaption(Note);
  Image32DetectiDevicesNote->SetVisible(!IconName.empty());
  if (!IconName.empty())
    build::SetImageSvg(Image32DetectiDevicesNote, IconName, vcl::RoundHalfEven(f * 26), vcl::RoundHalfEven(f * 26));
  if (ImageiDeviceConnectionArrow->Picture().Width() == 0) {
    const std::string arrow = FInstalledDir + "Resource/ideviceconnectionarrow.png";
    try {
      ImageiDeviceConnectionArrow->Picture().LoadFromFile(arrow);
      ImageiDeviceConnectionArrow->PictureChanged();
    } catch (const std::exception&) {
      // no arrow: the panel shows without it
    }
    ImageiDeviceConnectionArrow->Stretch = true;
  }
  PlaceConnectionStatusPanel();
  ShowOverlayPanel(true, true, PanelDetectiDevices);
  LayoutConnectionStatusPanel();
  PlaceConnectionStatusPanel();
  ImageiDeviceConnectionArrow->Show();
  ImageiDeviceConnectionArrow->BringToFront();
}

// The arrow starts beside the device root's link button, at the content area's left edge, and points up at
// it; the panel hangs below it, centred over the content. The arrow is drawn by the loading panel that the
// overlay keeps behind itself (a picture of the form would be painted beneath that panel).
void TFormMain::PlaceConnectionStatusPanel() {
  const double f = DPIAdjust();
  const int size = vcl::RoundHalfEven(f * 64);
  if (ImageiDeviceConnectionArrow->Parent() != PanelLoading) ImageiDeviceConnectionArrow->SetParent(PanelLoading);
  int top = vcl::RoundHalfEven(f * 8);  // within the loading panel
  if (FiDeviceTreeViewPanel && FiDeviceTreeViewPanel->Visible() && ScrollBoxLeft->Visible()) {
    const vcl::TPoint root = FiDeviceTreeViewPanel->ClientToScreen({0, FiDeviceTreeViewPanel->Height() / 2});
    const vcl::TPoint content = PanelLoading->ClientToScreen({0, 0});
    top = std::max(0, root.Y - content.Y);
  }
  ImageiDeviceConnectionArrow->SetBounds(0, top, size, size);
  const int contentLeft = PanelLoading->Left();
  const int contentWidth = PanelLoading->Width();
  PanelDetectiDevices->SetLeft(std::max(0, contentLeft + (contentWidth - PanelDetectiDevices->Width()) / 2));
  // A tall panel (a long note, a large factor) moves up over the arrow rather than out of the content area,
  // where it would cover the link and the Save button below it.
  const int lowest = PanelLoading->Top() + PanelLoading->Height() - PanelDetectiDevices->Height();
  PanelDetectiDevices->SetTop(std::max(PanelLoading->Top(), std::min(PanelLoading->Top() + top + size, lowest)));
}

void TFormMain::ButtonDetectiDeviceOKClick(vcl::TObject*) {
  ShowOverlayPanel(false, true, PanelDetectiDevices);
  ImageiDeviceConnectionArrow->Hide();
}

void TFormMain::TConnectionPanelState::LabelDetectiDevicesGuideClick(TFormMain& F, vcl::TObject*) {
  F.ShowOverlayPanel(false, true, F.PanelDetectiDevices);
  F.ImageiDeviceConnectionArrow->Hide();
  F.CheckAppleMobileDeviceSupport();
}

void TFormMain::BuildConnectionStatusPanel() {
  TBuilder b(this);
  ImageiDeviceConnectionArrow = b.Image(this, "ImageiDeviceConnectionArrow", 0, 0, 64, 64);
  ImageiDeviceConnectionArrow->Hide();
  PanelDetectiDevices = b.Panel(this, "PanelDetectiDevices", 0, 0, 520, 360);
  PanelDetectiDevices->Hide();
  TOrbPanel* p = PanelDetectiDevices;
  Image32DetectiDevicesTitle = b.Image(p, "Image32DetectiDevicesTitle", 0, 0, 26, 26);
  LabelDetectiDevicesTitle = b.Label(p, "LabelDetectiDevicesTitle", "iDevice Connection Status", 12, kInk, vcl::fsBold);
  PanelDetectiDevicesNote = b.Panel(p, "PanelDetectiDevicesNote", 30, 50, 460, 60);
  Image32DetectiDevicesNote = b.Image(PanelDetectiDevicesNote, "Image32DetectiDevicesNote", 12, 12, 26, 26);
  LabelDetectiDevicesNote = b.TextBlock(PanelDetectiDevicesNote, "LabelDetectiDevicesNote", "", 9, kInk, 400, 40);
  PanelDetectiDevicesConnection = b.Panel(p, "PanelDetectiDevicesConnection", 30, 120, 460, 150);
  TOrbPanel* t = PanelDetectiDevicesConnection;
  LabelDetectiDevicesiDevice = b.Label(t, "LabelDetectiDevicesiDevice", "iDevices", 10, kInk, vcl::fsBold);
  LabelDetectiDevicesStatus = b.Label(t, "LabelDetectiDevicesStatus", "Status", 10, kInk, vcl::fsBold);
  LabelDetectiDevicesAction = b.Label(t, "LabelDetectiDevicesAction", "Action", 10, kInk, vcl::fsBold);
  LabelDetectiDevicesLine = b.Label(t, "LabelDetectiDevicesLine", "", 1, vcl::RGB(222, 225, 230));
  LabelDetectiDevicesLine->SetAutoSize(false);
  LabelDetectiDevicesLine->Transparent = false;
  LabelDetectiDevicesLine->SetColor(vcl::RGB(222, 225, 230));
  LabelDetectiDevicesLine->SetBounds(0, 0, b.S(400), 1);
  LabelDetectiPhone = b.Label(t, "LabelDetectiPhone", "iPhone / iPad / iPod Touch", 9, kInk);
  LabelDetectiPodWindows = b.Label(t, "LabelDetectiPodWindows", "iPod", 9, kInk);
  LabelDetectiPodMac = b.Label(t, "LabelDetectiPodMac", "MAC Formatted iPod", 9, kInk);
  LabelDetectiPhoneStatus = b.Label(t, "LabelDetectiPhoneStatus", "Not Connected", 9, kInkSoft);
  LabelDetectiPodWindowsStatus = b.Label(t, "LabelDetectiPodWindowsStatus", "Not Connected", 9, kInkSoft);
  LabelDetectiPodMacStatus = b.Label(t, "LabelDetectiPodMacStatus", "Not Connected", 9, kInkSoft);
  LabelDetectiPhoneAction = b.Label(t, "LabelDetectiPhoneAction", "Detect Now", 9, build::kLink);
  LabelDetectiPodWindowsAction = b.Label(t, "LabelDetectiPodWindowsAction", "Detect Now", 9, build::kLink);
  LabelDetectiPodMacAction = b.Label(t, "LabelDetectiPodMacAction", "Detect Now", 9, build::kLink);
  Image32DetectiPhone = b.Image(t, "Image32DetectiPhone", 0, 0, 32, 32);
  Image32DetectiPodWindows = b.Image(t, "Image32DetectiPodWindows", 0, 0, 32, 32);
  Image32DetectiPodMac = b.Image(t, "Image32DetectiPodMac", 0, 0, 32, 32);
  Image32DetectiDevicesCheck = b.Image(t, "Image32DetectiDevicesCheck", 0, 0, 20, 20);
  Image32DetectiDevicesCheck->Hide();
  Image32DetectiDevicesGuide = b.Image(p, "Image32DetectiDevicesGuide", 0, 0, 20, 20);
  LabelDetectiDevicesGuide = b.Label(p, "LabelDetectiDevicesGuide", "Step by step guide", 9, build::kLink);
  PanelDetectiDevicesBottom = b.Bar(p, "PanelDetectiDevicesBottom", "BARBOTTOM_IOS7", vcl::alBottom, 52);
  ButtonDetectiDeviceOK = b.Button(PanelDetectiDevicesBottom, "ButtonDetectiDeviceOK", "Close", 120, 30);

  ButtonDetectiDeviceOK->OnClick = [this](vcl::TObject* s) { ButtonDetectiDeviceOKClick(s); };
  LabelDetectiDevicesGuide->OnClick = [this](vcl::TObject* s) {
    TConnectionPanelState::LabelDetectiDevicesGuideClick(*this, s);
  };
  LabelDetectiPhoneAction->OnClick = [this](vcl::TObject* s) { LabelDetectiPhoneActionClick(s); };
  LabelDetectiPodWindowsAction->OnClick = [this](vcl::TObject* s) { LabelDetectiPodWindowsActionClick(s); };
  LabelDetectiPodMacAction->OnClick = [this](vcl::TObject* s) { LabelDetectiPodMacActionClick(s); };
  WireOverlayDrag(PanelDetectiDevices, PanelDetectiDevices);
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
    PanelDetectiDevicesConnection->SetTop(std::max(y, FConnectionPanel->KeptTableTop));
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
