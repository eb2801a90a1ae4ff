/*
 * Implements the base shared by the self-painted controls. Each pointer message passes through
 * SetStateAndPaint, which stores a TButtonStatus and repaints at once. A disabled status makes the
 * left-button handlers return early. The state picks both the font (StateFont, ApplyStateFont) and
 * the skin row (StateRow, GlyphFrame) that subclasses use in Paint. A release fires OnClick only
 * near the control. Because a watch guards the call, a handler may free the control. ChangeDPI
 * rescales the fonts and hands re-measuring to the DPIChanged hook.
 */
#include "controls/orb_control.h"

namespace lumora {

// The font starts at the monitor's vertical DPI, and the canvas copies it, so text measured before
// the first DPI change already uses real pixels.
TOrbControl::TOrbControl(vcl::TComponent* AOwner) : TDPIScaled<vcl::TCustomControl>(AOwner) {
  Font().PixelsPerInch = MonitorDpiY();
  Font().Name = "Arial";
  Canvas().Font = Font();
  clickEvents_ = false;  // the control fires OnClick itself, by the release-near rule
}

TOrbControl::~TOrbControl() = default;

vcl::TBitmap& TOrbControl::Glyph() {
  // The bitmap is created on first access, so HasGlyph stays false until something asks for Glyph.
  if (!FGlyph) FGlyph = std::make_unique<vcl::TBitmap>();
  return *FGlyph;
}

void TOrbControl::SetGlyph(const vcl::TGraphic& glyph) {
  // Assigning the control's own bitmap to itself is skipped.
  if (FGlyph && &glyph == FGlyph.get()) return;
  Glyph().Assign(glyph);
}

vcl::TRect TOrbControl::GlyphFrame(int index, int count) const {
  // No glyph or a non-positive count gives an empty rectangle. The frame height truncates: 100
  // rows in 4 frames gives 25, so frame 2 spans rows 50 to 75.
  if (!FGlyph || count <= 0) return {};
  const int h = FGlyph->Height() / count;
  return {0, index * h, FGlyph->Width(), index * h + h};
}

const TFontDPIIndependent& TOrbControl::StateFont(TButtonStatus status) const {
  switch (status) {
    case bsDown: return FFontMouseDown;
    case bsMouseEnter: return FFontMouseEnter;
    case bsDisabled: return FFontDisabled;
    default: return FFontNormal;
  }
}

void TOrbControl::ApplyStateFont(vcl::TCanvas& canvas) const {
  // The control font is copied first and the state font overrides only size, style and colour, so
  // the face name and pixels per inch stay the control's.
  const TFontDPIIndependent& state = StateFont(FButtonStatus);
  canvas.Font = Font();
  canvas.Font.Size = state.Size();
  canvas.Font.Style = state.Style();
  canvas.Font.Color = state.Color();
}

int TOrbControl::StateRow() const {
  switch (FButtonStatus) {
    case bsDown: return 1;
    case bsMouseEnter: return 2;
    case bsDisabled: return 3;
    default: return 0;
  }
}

void TOrbControl::ChangeDPI(int, int DPIY) {
  // Fonts are rescaled before DPIChanged, so a subclass re-measures with the new sizes.
  SetFontDPI(Font(), Canvas().Font, DPIY, FFontNormal.Size());
  DPIChanged();
  Invalidate();
}

void TOrbControl::SetStateAndPaint(TButtonStatus status) {
  FButtonStatus = status;
  Repaint();
}

void TOrbControl::WMLButtonDown(vcl::TMouseMsg& m) {
  if (FButtonStatus == bsDisabled) return;
  // Pressed runs before the down state is stored, so the immediate repaint already shows its
  // effect.
  Pressed();
  SetStateAndPaint(bsDown);
  MouseDown(vcl::mbLeft, m.Keys | vcl::ssLeft, m.X, m.Y);
}

void TOrbControl::WMLButtonUp(vcl::TMouseMsg& m) {
  if (FButtonStatus == bsDisabled) return;
  // The normal state is painted before OnClick, so a handler sees the control already released.
  SetStateAndPaint(bsNormal);
  if (IsReleaseNear(*this, m.X, m.Y) && OnClick) {
    vcl::TComponentWatch watch(this);
    vcl::CallEvent(OnClick, this);
    if (!watch.Alive()) return;  // the handler freed the control
  }
  // MouseUp fires whether or not the release was near.
  MouseUp(vcl::mbLeft, m.Keys, m.X, m.Y);
}

void TOrbControl::WMLButtonDblClk(vcl::TMouseMsg& m) {
  if (FButtonStatus == bsDisabled) return;
  // The down state is painted before the hook; the default hook fires OnDblClick only for a near
  // release.
  SetStateAndPaint(bsDown);
  DoubleClicked(m);
}

void TOrbControl::DoubleClicked(const vcl::TMouseMsg& m) {
  if (IsReleaseNear(*this, m.X, m.Y)) vcl::CallEvent(OnDblClick, this);
}

void TOrbControl::CMMouseEnter() {
  // A pressed control keeps bsDown while the pointer enters or leaves, and a disabled one stays
  // disabled.
  if (FButtonStatus != bsDown && FButtonStatus != bsDisabled) SetStateAndPaint(bsMouseEnter);
  vcl::TCustomControl::CMMouseEnter();
}

void TOrbControl::CMMouseLeave() {
  if (FButtonStatus != bsDown && FButtonStatus != bsDisabled) SetStateAndPaint(bsNormal);
  vcl::TCustomControl::CMMouseLeave();
}

void TOrbControl::CMEnabledChanged() { SetStateAndPaint(Enabled() ? bsNormal : bsDisabled); }

}  // namespace lumora
