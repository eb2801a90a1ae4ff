// The connection status panel: an overlay under an arrow that points at the device root's link button, with
// a note box for what just happened and a table of the three kinds of device (iPhone / iPad / iPod touch,
// iPod, Mac-formatted iPod), each with its icon, its state and the action its state offers.
#include "controls/control_common.h"
#include "foundation/common_controller.h"
#include "foundation/common_functions.h"
#include "foundation/gui/gui_bridge.h"
#include "foundation/gui/resources.h"
#include "mainwindow/concern_parts.h"
#include "mainwindow/device_states.h"
#include "mainwindow/form_building.h"
#include "mainwindow/window_geometry.h"

namespace lumora {

using namespace build;

struct TFormMain::TConnectionPanelState {
  int DPI = 0;
  bool Inited = false;
  // While the panel stays open its table stays at this height of the form (-1: none yet): a note that comes,
  // goes or changes above the rows after a click would otherwise move them, and the next click would land on
  // another row or on nothing. The panel grows or shrinks upward instead.
  int TableAnchor = -1;

  // Where the table would stand in the form with the panel at its top; the room above it limits how far the
  // panel may grow upward.
  static int TableOffset(const TFormMain& F) { return F.PanelDetectiDevicesConnection->Top(); }

  static void AlignConnectionColumns(TFormMain& F);
  static void ButtonDetectiDeviceOKClick(TFormMain& F, vcl::TObject* Sender);
  static void LabelDetectiDevicesGuideClick(TFormMain& F, vcl::TObject* Sender);
};

void TFormMain::TConcernParts::InitConnectionStatusPanel(TFormMain& F) {
  const double f = DPIAdjust();
  if (!F.FConnectionPanel->Inited) {
    F.FConnectionPanel->Inited = true;
    F.PanelDetectiDevicesBottom->SetAlign(vcl::alBottom);
    if (auto* bmp = GetResourceBMP("BARBOTTOM_IOS7")) F.PanelDetectiDevicesBottom->SetGlyph(*bmp);
    if (auto* bmp = GetResourceBMP("panelbackf3f3f3")) F.PanelDetectiDevicesConnection->SetGlyph(*bmp);
    if (auto* bmp = GetResourceBMP("panelbackf8d7da")) F.PanelDetectiDevicesNote->SetGlyph(*bmp);
    // Their rounded corners keep their size whatever the box's.
    F.PanelDetectiDevicesConnection->SetGlyphStyle(gsSplit);
    F.PanelDetectiDevicesNote->SetGlyphStyle(gsSplit);
    F.PanelDetectiDevices->SetColor(vcl::clWhite);
    // A note takes as many lines as it needs.
    F.LabelDetectiDevicesNote->SetAutoSize(true);
    if (auto* strip = GetResourceBMP("Button5_5")) F.ButtonDetectiDeviceOK->SetGlyph(*strip);
    build::SetButtonFonts(F.ButtonDetectiDeviceOK, 9, vcl::clWhite, vcl::clWhite, vcl::RGB(136, 191, 255), vcl::fsBold);
  }
  const int dpi = MonitorDpiY();
  if (F.FConnectionPanel->DPI == dpi) return;
  F.FConnectionPanel->DPI = dpi;
  F.FConnectionPanel->TableAnchor = -1;  // a new factor lays the panel out anew

  TOrbPanel* t = F.PanelDetectiDevicesConnection;
  for (TOrbLabel* l :
       {F.LabelDetectiDevicesiDevice, F.LabelDetectiDevicesStatus, F.LabelDetectiDevicesAction, F.LabelDetectiPhone,
        F.LabelDetectiPodWindows, F.LabelDetectiPodMac, F.LabelDetectiPhoneStatus, F.LabelDetectiPodWindowsStatus,
        F.LabelDetectiPodMacStatus, F.LabelDetectiPhoneAction, F.LabelDetectiPodWindowsAction,
        F.LabelDetectiPodMacAction, F.LabelDetectiDevicesGuide, F.LabelDetectiDevicesTitle}) {
    l->ChangeDPI(dpi, dpi);
    l->AdjustBounds();
  }
  // Headers: "Status" right of the middle, "iDevices" and "Action" centred in the room on either side.
  F.LabelDetectiDevicesStatus->SetLeft((t->Width() - F.LabelDetectiDevicesStatus->Width()) / 2 +
                                       vcl::RoundHalfEven(f * 58));
  F.LabelDetectiDevicesStatus->SetTop(vcl::RoundHalfEven(f * 12));
  F.LabelDetectiDevicesiDevice->SetLeft(
      vcl::RoundHalfEven((F.LabelDetectiDevicesStatus->Left() - F.LabelDetectiDevicesiDevice->Width()) / 2.0));
  F.LabelDetectiDevicesiDevice->SetTop(F.LabelDetectiDevicesStatus->Top());
  const int room = t->Width() - Right(F.LabelDetectiDevicesStatus);
  F.LabelDetectiDevicesAction->SetLeft(Right(F.LabelDetectiDevicesStatus) +
                                       vcl::RoundHalfEven((room - F.LabelDetectiDevicesAction->Width()) / 2.0));
  F.LabelDetectiDevicesAction->SetTop(F.LabelDetectiDevicesStatus->Top());
  F.LabelDetectiDevicesLine->SetBounds(30, Bottom(F.LabelDetectiDevicesiDevice) + vcl::RoundHalfEven(f * 4),
                                       t->Width() - 60, std::max(1, vcl::RoundHalfEven(f)));
  // The three rows.
  F.LabelDetectiPhone->SetLeft(F.LabelDetectiDevicesiDevice->Left() +
                               (F.LabelDetectiDevicesiDevice->Width() - F.LabelDetectiPhone->Width()) / 2 +
                               vcl::RoundHalfEven(f * 20));
  F.LabelDetectiPhone->SetTop(Bottom(F.LabelDetectiDevicesLine) + vcl::RoundHalfEven(f * 28));
  F.LabelDetectiPodWindows->SetBounds(F.LabelDetectiPhone->Left(),
                                      Bottom(F.LabelDetectiPhone) + vcl::RoundHalfEven(f * 28),
                                      F.LabelDetectiPodWindows->Width(), F.LabelDetectiPodWindows->Height());
  F.LabelDetectiPodMac->SetBounds(F.LabelDetectiPhone->Left(),
                                  Bottom(F.LabelDetectiPodWindows) + vcl::RoundHalfEven(f * 28),
                                  F.LabelDetectiPodMac->Width(), F.LabelDetectiPodMac->Height());
  const int icon = vcl::RoundHalfEven(f * 32);
  struct Row {
    vcl::TImage* image;
    const char* svg;
    TOrbLabel* label;
  } rows[] = {{F.Image32DetectiPhone, "iphone.svg", F.LabelDetectiPhone},
              {F.Image32DetectiPodWindows, "ipod.svg", F.LabelDetectiPodWindows},
              {F.Image32DetectiPodMac, "ipodmac.svg", F.LabelDetectiPodMac}};
  for (const Row& r : rows) {
    build::SetImageSvg(r.image, r.svg, icon, icon);
    r.image->SetLeft(r.label->Left() - vcl::RoundHalfEven(f * 12) - icon);
    CentreOn(r.image, r.label);
  }
  const int check = vcl::RoundHalfEven(f * 20);
  build::SetImageSvg(F.Image32DetectiDevicesCheck, "check-circle.svg", check, check);
  build::SetImageSvg(F.Image32DetectiDevicesGuide, "question-circle.svg", check, check);
  build::SetImageSvg(F.Image32DetectiDevicesTitle, "link-45deg.svg", vcl::RoundHalfEven(f * 26),
                     vcl::RoundHalfEven(f * 26));
  t->SetHeight(Bottom(F.LabelDetectiPodMac) + vcl::RoundHalfEven(f * 20));
  t->SetHeightDPIIndependent(vcl::RoundHalfEven(t->Height() / f));
  TConnectionPanelState::AlignConnectionColumns(F);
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
  if (!PanelDetectiDevices->Visible()) FConnectionPanel->TableAnchor = -1;
  TConcernParts::InitConnectionStatusPanel(*this);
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
  TConcernParts::PlaceConnectionStatusPanel(*this);
  TConcernParts::ClearCopyResult(*this);
  if (PanelInfo->Visible()) {
    // A notice that waits for its answer (the what's-new box of the first start, a pairing request) stays
    // on top: what a device search finds meanwhile waits under it and shows once it is closed.
    TConcernParts::LayoutConnectionStatusPanel(*this);
    TConcernParts::PlaceConnectionStatusPanel(*this);
    PanelDetectiDevices->HideForOtherPanel = true;
    return;
  }
  ShowOverlayPanel(true, true, PanelDetectiDevices);
  TConcernParts::LayoutConnectionStatusPanel(*this);
  TConcernParts::PlaceConnectionStatusPanel(*this);
  ImageiDeviceConnectionArrow->Show();
  ImageiDeviceConnectionArrow->BringToFront();
}

// The arrow starts beside the device root's link button, at the content area's left edge, and points up at
// it; the panel hangs below it, centred over the content. The arrow is drawn by the loading panel that the
// overlay keeps behind itself (a picture of the form would be painted beneath that panel).
void TFormMain::TConcernParts::PlaceConnectionStatusPanel(TFormMain& F) {
  const double f = DPIAdjust();
  const int size = vcl::RoundHalfEven(f * 64);
  if (F.ImageiDeviceConnectionArrow->Parent() != F.PanelLoading)
    F.ImageiDeviceConnectionArrow->SetParent(F.PanelLoading);
  int top = vcl::RoundHalfEven(f * 8);  // within the loading panel
  if (F.FiDeviceTreeViewPanel && F.FiDeviceTreeViewPanel->Visible() && F.ScrollBoxLeft->Visible()) {
    const vcl::TPoint root = F.FiDeviceTreeViewPanel->ClientToScreen({0, F.FiDeviceTreeViewPanel->Height() / 2});
    const vcl::TPoint content = F.PanelLoading->ClientToScreen({0, 0});
    top = std::max(0, root.Y - content.Y);
  }
  F.ImageiDeviceConnectionArrow->SetBounds(0, top, size, size);
  const int contentLeft = F.PanelLoading->Left();
  const int contentWidth = F.PanelLoading->Width();
  F.PanelDetectiDevices->SetLeft(std::max(0, contentLeft + (contentWidth - F.PanelDetectiDevices->Width()) / 2));
  // A tall panel (a long note, a large factor) moves up over the arrow rather than out of the content area,
  // where it would cover the link and the Save button below it. While it is open its rows stay put.
  const int areaTop = F.PanelLoading->Top(), areaBottom = areaTop + F.PanelLoading->Height();
  const int height = F.PanelDetectiDevices->Height(), offset = TConnectionPanelState::TableOffset(F);
  const int anchor =
      F.FConnectionPanel->TableAnchor >= 0 ? F.FConnectionPanel->TableAnchor : areaTop + top + size + offset;
  F.PanelDetectiDevices->SetTop(KeepPartInPlace(anchor, offset, height, areaTop, areaBottom));
  if (F.PanelDetectiDevices->Visible()) F.FConnectionPanel->TableAnchor = F.PanelDetectiDevices->Top() + offset;
}

void TFormMain::TConnectionPanelState::ButtonDetectiDeviceOKClick(TFormMain& F, vcl::TObject*) {
  F.ShowOverlayPanel(false, true, F.PanelDetectiDevices);
  F.ImageiDeviceConnectionArrow->Hide();
}

void TFormMain::TConnectionPanelState::LabelDetectiDevicesGuideClick(TFormMain& F, vcl::TObject*) {
  F.ShowOverlayPanel(false, true, F.PanelDetectiDevices);
  F.ImageiDeviceConnectionArrow->Hide();
  F.CheckAppleMobileDeviceSupport();
}

void TFormMain::TConcernParts::BuildConnectionStatusPanel(TFormMain& F) {
  TBuilder b(&F);
  F.ImageiDeviceConnectionArrow = b.Image(&F, "ImageiDeviceConnectionArrow", 0, 0, 64, 64);
  F.ImageiDeviceConnectionArrow->Hide();
  F.PanelDetectiDevices = b.Panel(&F, "PanelDetectiDevices", 0, 0, 520, 360);
  F.PanelDetectiDevices->Hide();
  TOrbPanel* p = F.PanelDetectiDevices;
  F.Image32DetectiDevicesTitle = b.Image(p, "Image32DetectiDevicesTitle", 0, 0, 26, 26);
  F.LabelDetectiDevicesTitle =
      b.Label(p, "LabelDetectiDevicesTitle", "iDevice Connection Status", 12, kInk, vcl::fsBold);
  F.PanelDetectiDevicesNote = b.Panel(p, "PanelDetectiDevicesNote", 30, 50, 460, 60);
  F.Image32DetectiDevicesNote = b.Image(F.PanelDetectiDevicesNote, "Image32DetectiDevicesNote", 12, 12, 26, 26);
  F.LabelDetectiDevicesNote = b.TextBlock(F.PanelDetectiDevicesNote, "LabelDetectiDevicesNote", "", 9, kInk, 400, 40);
  F.PanelDetectiDevicesConnection = b.Panel(p, "PanelDetectiDevicesConnection", 30, 120, 460, 150);
  TOrbPanel* t = F.PanelDetectiDevicesConnection;
  F.LabelDetectiDevicesiDevice = b.Label(t, "LabelDetectiDevicesiDevice", "iDevices", 10, kInk, vcl::fsBold);
  F.LabelDetectiDevicesStatus = b.Label(t, "LabelDetectiDevicesStatus", "Status", 10, kInk, vcl::fsBold);
  F.LabelDetectiDevicesAction = b.Label(t, "LabelDetectiDevicesAction", "Action", 10, kInk, vcl::fsBold);
  F.LabelDetectiDevicesLine = b.Label(t, "LabelDetectiDevicesLine", "", 1, vcl::RGB(222, 225, 230));
  F.LabelDetectiDevicesLine->SetAutoSize(false);
  F.LabelDetectiDevicesLine->Transparent = false;
  F.LabelDetectiDevicesLine->SetColor(vcl::RGB(222, 225, 230));
  F.LabelDetectiDevicesLine->SetBounds(0, 0, b.S(400), 1);
  F.LabelDetectiPhone = b.Label(t, "LabelDetectiPhone", "iPhone / iPad / iPod Touch", 9, kInk);
  F.LabelDetectiPodWindows = b.Label(t, "LabelDetectiPodWindows", "iPod", 9, kInk);
  F.LabelDetectiPodMac = b.Label(t, "LabelDetectiPodMac", "MAC Formatted iPod", 9, kInk);
  F.LabelDetectiPhoneStatus = b.Label(t, "LabelDetectiPhoneStatus", "Not Connected", 9, kInkSoft);
  F.LabelDetectiPodWindowsStatus = b.Label(t, "LabelDetectiPodWindowsStatus", "Not Connected", 9, kInkSoft);
  F.LabelDetectiPodMacStatus = b.Label(t, "LabelDetectiPodMacStatus", "Not Connected", 9, kInkSoft);
  F.LabelDetectiPhoneAction = b.Label(t, "LabelDetectiPhoneAction", "Detect Now", 9, build::kLink);
  F.LabelDetectiPodWindowsAction = b.Label(t, "LabelDetectiPodWindowsAction", "Detect Now", 9, build::kLink);
  F.LabelDetectiPodMacAction = b.Label(t, "LabelDetectiPodMacAction", "Detect Now", 9, build::kLink);
  F.Image32DetectiPhone = b.Image(t, "Image32DetectiPhone", 0, 0, 32, 32);
  F.Image32DetectiPodWindows = b.Image(t, "Image32DetectiPodWindows", 0, 0, 32, 32);
  F.Image32DetectiPodMac = b.Image(t, "Image32DetectiPodMac", 0, 0, 32, 32);
  F.Image32DetectiDevicesCheck = b.Image(t, "Image32DetectiDevicesCheck", 0, 0, 20, 20);
  F.Image32DetectiDevicesCheck->Hide();
  F.Image32DetectiDevicesGuide = b.Image(p, "Image32DetectiDevicesGuide", 0, 0, 20, 20);
  F.LabelDetectiDevicesGuide = b.Label(p, "LabelDetectiDevicesGuide", "Step by step guide", 9, build::kLink);
  F.PanelDetectiDevicesBottom = b.Bar(p, "PanelDetectiDevicesBottom", "BARBOTTOM_IOS7", vcl::alBottom, 52);
  F.ButtonDetectiDeviceOK = b.Button(F.PanelDetectiDevicesBottom, "ButtonDetectiDeviceOK", "Close", 120, 30);

  F.ButtonDetectiDeviceOK->OnClick = [&F](vcl::TObject* s) { TConnectionPanelState::ButtonDetectiDeviceOKClick(F, s); };
  F.LabelDetectiDevicesGuide->OnClick = [&F](vcl::TObject* s) {
    TConnectionPanelState::LabelDetectiDevicesGuideClick(F, s);
  };
  F.LabelDetectiPhoneAction->OnClick = [&F](vcl::TObject* s) { F.LabelDetectiPhoneActionClick(s); };
  F.LabelDetectiPodWindowsAction->OnClick = [&F](vcl::TObject* s) { F.LabelDetectiPodWindowsActionClick(s); };
  F.LabelDetectiPodMacAction->OnClick = [&F](vcl::TObject* s) { F.LabelDetectiPodMacActionClick(s); };
  TConcernParts::WireOverlayDrag(F, F.PanelDetectiDevices, F.PanelDetectiDevices);
}

void TFormMain::TConcernParts::LayoutConnectionStatusPanel(TFormMain& F) {
  F.PanelDetectiDevices->SetWidthDPIIndependent(F.PanelDetectiDevicesConnection->WidthDPIIndependent() + 60);
  // One pass with the gaps around the title, the note, the table and the guide link at `space` percent of
  // their size; the panel takes the height it needs.
  auto pass = [&](int space) {
    auto G = [space](int v96) { return S(v96 * space / 100); };
    F.LabelDetectiDevicesTitle->SetTop(G(16));
    CentreH(F.LabelDetectiDevicesTitle);
    Move(F.Image32DetectiDevicesTitle,
         F.LabelDetectiDevicesTitle->Left() - S(12) - F.Image32DetectiDevicesTitle->Width(), 0);
    CentreOn(F.Image32DetectiDevicesTitle, F.LabelDetectiDevicesTitle);
    int y = Bottom(F.LabelDetectiDevicesTitle) + G(18);
    if (F.PanelDetectiDevicesNote->Visible()) {
      const int boxWidth = F.PanelDetectiDevicesConnection->Width();
      F.LabelDetectiDevicesNote->SetWidth(boxWidth - F.Image32DetectiDevicesNote->Width() - S(48));
      F.LabelDetectiDevicesNote->AdjustBounds();  // as tall as its lines at that width
      Move(F.Image32DetectiDevicesNote, S(12), S(12));
      Move(F.LabelDetectiDevicesNote, Right(F.Image32DetectiDevicesNote) + S(12), S(12));
      F.PanelDetectiDevicesNote->SetBounds(
          F.PanelDetectiDevicesNote->Left(), y, boxWidth,
          std::max(F.Image32DetectiDevicesNote->Height(), F.LabelDetectiDevicesNote->Height()) + S(24));
      CentreH(F.PanelDetectiDevicesNote);
      y = Bottom(F.PanelDetectiDevicesNote) + G(18);
    }
    F.PanelDetectiDevicesConnection->SetTop(y);
    CentreH(F.PanelDetectiDevicesConnection);
    Move(F.LabelDetectiDevicesGuide, F.PanelDetectiDevices->ClientWidth() - S(18) - F.LabelDetectiDevicesGuide->Width(),
         Bottom(F.PanelDetectiDevicesConnection) + G(12));
    Move(F.Image32DetectiDevicesGuide,
         F.LabelDetectiDevicesGuide->Left() - S(4) - F.Image32DetectiDevicesGuide->Width(), 0);
    CentreOn(F.Image32DetectiDevicesGuide, F.LabelDetectiDevicesGuide);
    F.PanelDetectiDevices->SetHeight(Bottom(F.LabelDetectiDevicesGuide) + G(16) +
                                     F.PanelDetectiDevicesBottom->Height());
  };
  // The panel stays inside the content area: a low window (a long note at a large factor) narrows the gaps,
  // and so does a note that comes above rows that keep their place, where the room above them is short.
  const int anchor = F.FConnectionPanel->TableAnchor;
  for (int space : {100, 50, 25}) {
    pass(space);
    const bool fits = F.PanelDetectiDevices->Height() <= F.PanelLoading->Height();
    const bool roomAbove = anchor < 0 || TConnectionPanelState::TableOffset(F) <= anchor - F.PanelLoading->Top();
    if (fits && roomAbove) break;
  }
  SetControlInParentControl(AsIControl(F.ButtonDetectiDeviceOK), 1, 1, 0, 0);
}

}  // namespace lumora
