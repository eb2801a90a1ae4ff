/*
 * Draws three edit controls with colours and a one-pixel border of their own. TOrbCustomEdit draws
 * its border after the platform edit has painted, and it switches the background between white and
 * the disabled colour when the enabled state changes. TOrbSafeEdit adds a DPI-scaled font kept in
 * FFontNormal. It re-centres its single line when it gets a parent and at each DPI change.
 * TOrbMemo switches its background between the hover, leave and disabled colours, and holds the
 * leave colour while it has focus.
 */
#include "controls/orb_edits.h"

#include <QFontMetrics>

namespace lumora {

namespace {
// Draws only the outline: the clear brush leaves untouched the interior that the edit has just
// painted.
void Border(vcl::TCanvas& c, const vcl::TRect& r, vcl::TColor color) {
  c.Brush.Style = vcl::bsClear;
  c.Pen.Color = color;
  c.Pen.Style = vcl::psSolid;
  c.Rectangle(r);
}
}  // namespace

// ---- TOrbCustomEdit ------------------------------------------------------------------------------------
TOrbCustomEdit::TOrbCustomEdit(vcl::TComponent* AOwner, bool multiLine) : vcl::TCustomEdit(AOwner, multiLine) {
  SetColor(vcl::clWhite);
}

void TOrbCustomEdit::SetBackColor(vcl::TColor c) {
  FBackColor = c;
  // Only an enabled edit shows the new colour at once; a disabled edit keeps FDisabledColor.
  if (Enabled()) SetColor(c);
  Invalidate();
}

void TOrbCustomEdit::SetBorderColor(vcl::TColor c) {
  // An unchanged colour returns early and saves a repaint.
  if (c == FBorderColor) return;
  FBorderColor = c;
  Invalidate();
}

void TOrbCustomEdit::SetDisabledColor(vcl::TColor c) {
  FDisabledColor = c;
  if (!Enabled()) {
    SetColor(c);
    Invalidate();
  }
}

void TOrbCustomEdit::DoEnter() {
  FIsEntered = true;
  Invalidate();
  vcl::TCustomEdit::DoEnter();
}

void TOrbCustomEdit::CMEnabledChanged() {
  // The colour is set before the base handler runs, so the repaint at the end shows it.
  SetColor(Enabled() ? vcl::clWhite : FDisabledColor);
  vcl::TCustomEdit::CMEnabledChanged();
  Repaint();
}

void TOrbCustomEdit::Paint() {
  vcl::TCustomEdit::Paint();
  // Drawn after the base paint so the text cannot cover it; the rectangle spans the whole control,
  // so the border is its outermost ring of pixels.
  Border(Canvas(), {0, 0, Width(), Height()}, FBorderColor);
}

// ---- TOrbSafeEdit --------------------------------------------------------------------------------------
TOrbSafeEdit::TOrbSafeEdit(vcl::TComponent* AOwner) : TDPIScaled<TOrbCustomEdit>(AOwner) {
  // The font takes the monitor's DPI from the start, so point sizes convert to pixels at the
  // current scale.
  Font().PixelsPerInch = MonitorDpiY();
  Font().Name = "Arial";
}

void TOrbSafeEdit::SetFontNormal(const TFontDPIIndependent& f) {
  FFontNormal.Assign(f);
  // Only size, style and colour come from f; the current font keeps its name and pixels per inch.
  vcl::TFont next = Font();
  next.Size = f.Size();
  next.Style = f.Style();
  next.Color = f.Color();
  SetFont(next);
}

void TOrbSafeEdit::ChangeDPI(int, int DPIY) {
  vcl::TFont next = Font();
  next.PixelsPerInch = DPIY;
  next.Size = FFontNormal.Size();
  // The canvas font gets the same DPI and size, so Paint draws at the control font's scale.
  Canvas().Font.PixelsPerInch = DPIY;
  Canvas().Font.Size = FFontNormal.Size();
  SetFont(next);
  if (Parent()) CentreLine();
}

void TOrbSafeEdit::SetParent(vcl::TWinControl* parent) {
  TDPIScaled<TOrbCustomEdit>::SetParent(parent);
  if (parent) CentreLine();
}

void TOrbSafeEdit::CentreLine() {
  // Centred when the edit gets a parent and at every DPI change; other size changes keep the line.
  const int textHeight = QFontMetrics(Font().ToQFont()).height();
  const int margin = Ctl3D ? 8 : 6;
  // Example: height 30, text height 16, no Ctl3D: top = (30 - 16 - 6) / 2 = 4.
  const int top = (Height() - textHeight - margin) / 2;
  SetEditRect({0, top, Width(), Height()});
}

void TOrbSafeEdit::Paint() {
  // The canvas font is rebuilt from Font() and FFontNormal on every paint, so
  // TOrbCustomEdit::Paint and the overlay draw with it.
  Canvas().Font = Font();
  Canvas().Font.Size = FFontNormal.Size();
  Canvas().Font.Style = FFontNormal.Style();
  Canvas().Font.Color = FFontNormal.Color();
  TOrbCustomEdit::Paint();
  // A second border on the client rectangle, drawn after the outer one from TOrbCustomEdit::Paint.
  Border(Canvas(), ClientRect(), BorderColor());
  PaintMaskOverlay(Canvas(), *this);
}

// ---- TOrbMemo ------------------------------------------------------------------------------------------
TOrbMemo::TOrbMemo(vcl::TComponent* AOwner) : vcl::TCustomEdit(AOwner, true) { SetColor(FColorMouseLeave); }

void TOrbMemo::CMEnabledChanged() {
  SetColor(Enabled() ? FColorMouseLeave : FColorDisabled);
  vcl::TCustomEdit::CMEnabledChanged();
}

void TOrbMemo::DoEnter() {
  // Focus always brings back the leave colour, replacing a hover colour the mouse left behind.
  SetColor(FColorMouseLeave);
  FIsEntered = true;
  Invalidate();
  vcl::TCustomEdit::DoEnter();
}

void TOrbMemo::DoExit() {
  SetColor(FColorMouseLeave);
  FIsEntered = false;
  Invalidate();
  vcl::TCustomEdit::DoExit();
}

void TOrbMemo::CMMouseEnter() {
  // The hover colour applies only while the memo is unfocused and enabled; a focused memo keeps
  // the leave colour.
  if (!FIsEntered && Enabled()) {
    SetColor(FColorMouseOver);
    Invalidate();
  }
  vcl::TCustomEdit::CMMouseEnter();
}

void TOrbMemo::CMMouseLeave() {
  if (!FIsEntered && Enabled()) {
    SetColor(FColorMouseLeave);
    Invalidate();
  }
  vcl::TCustomEdit::CMMouseLeave();
}

void TOrbMemo::Paint() {
  vcl::TCustomEdit::Paint();
  // Only the flat look (Ctl3D false) gets the border colour drawn.
  if (!Ctl3D) Border(Canvas(), ClientRect(), FColorBorder);
}

}  // namespace lumora
