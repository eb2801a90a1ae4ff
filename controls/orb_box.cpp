/*
 * Check box and radio box behaviour on top of TOrbControl. A press reaches Pressed, which makes a
 * check box toggle and a radio box select through SetSelect. SetSelect clears any selected radio
 * box of the same exact class and group among the parent's children, then repaints. Paint picks
 * one of six glyph rows from the selection and pointer state, draws that row in the glyph style,
 * and puts the single-line caption beside it. The text and font setters and a DPI change
 * re-measure the auto width at FontNormal's size.
 */
#include "controls/orb_box.h"

#include <typeinfo>

namespace lumora {

// Unlike the base default of gsSplit, a box starts with gsOriginal, which draws the glyph at its
// own size left of the caption.
TOrbBox::TOrbBox(vcl::TComponent* AOwner) : TOrbControl(AOwner) {
  SetGlyphStyle(gsOriginal);
  SetCreationSize(120, 20);
}

TOrbBox::~TOrbBox() = default;

void TOrbBox::SetSelect(bool value) {
  FSelect = value;
  // Exclusivity applies only when a radio box becomes selected and has a parent; deselecting, or
  // selecting a check box, touches no sibling.
  if (value && FBoxType == TOrbRadioBox && Parent()) {
    vcl::TWinControl* parent = Parent();
    for (int i = 0; i < parent->ControlCount(); ++i) {
      vcl::TControl* c = parent->Controls(i);
      // The typeid comparison is exact, so instances of classes derived from TOrbBox are never
      // deselected here. The nested SetSelect(false) cannot recurse further, because it skips this
      // block.
      if (c == this || typeid(*c) != typeid(TOrbBox)) continue;
      auto* other = static_cast<TOrbBox*>(c);
      if (other->FBoxType == TOrbRadioBox && other->FGroupID == FGroupID && other->FSelect) other->SetSelect(false);
    }
  }
  // Repaints even when the value did not change.
  Repaint();
}

// Only the width changes. With a 16-pixel-wide glyph and a caption measuring 50, the width becomes
// 66; without a glyph it is the text width alone.
void TOrbBox::UpdateAutoWidth() {
  if (!FAutoSize) return;
  vcl::TRect r{0, 0, 0, 0};
  // DT_CALCRECT grows the empty rectangle to the caption's extent without drawing it.
  Canvas().DrawText(FText, r, vcl::DT_CALCRECT | vcl::DT_SINGLELINE);
  SetWidth((HasGlyph() ? Glyph().Width() : 0) + r.Width());
}

void TOrbBox::SetBoxText(const std::string& text) {
  FText = text;
  // The canvas font takes FontNormal's size before measuring, so the auto width matches a caption
  // painted in the normal state.
  Canvas().Font = Font();
  Canvas().Font.Size = FontNormal().Size();
  UpdateAutoWidth();
  Repaint();
}

void TOrbBox::SetFontNormal(const TFontDPIIndependent& f) {
  FontNormal().Assign(f);
  Font().Size = f.Size();
  Font().Style = f.Style();
  Font().Color = f.Color();
  for (TFontDPIIndependent* other : {&FontMouseDown(), &FontMouseEnter(), &FontDisabled()}) {
    other->SetSize(f.Size());
    other->SetStyle(f.Style());
  }
}

const TFontDPIIndependent& TOrbBox::StateFont(TButtonStatus status) const {
  return status == bsDown ? FontNormal() : TOrbControl::StateFont(status);
}

// A radio box stays selected when pressed again; only a check box toggles. The base class calls
// this before it paints the down state, so that paint already shows the new selection.
void TOrbBox::Pressed() { SetSelect(FBoxType == TOrbRadioBox ? true : !FSelect); }

void TOrbBox::Paint() {
  vcl::TCanvas& c = Canvas();
  const int W = Width(), H = Height();
  const bool glyph = HasGlyph();
  // The strip holds six frames of equal height, so a 120-pixel glyph gives 20-pixel frames.
  const int a = glyph ? Glyph().Height() / 6 : 0;
  const TButtonStatus status = ButtonStatus();
  // The selection picks the group of three rows and the pointer state picks the row within it. A
  // hovered selected box uses frame 3 + 1 = 4, rows 4a to 5a. A pressed box shows the same row as
  // a normal one.
  const int frame = (FSelect ? 3 : 0) + (status == bsMouseEnter ? 1 : status == bsDisabled ? 2 : 0);
  ApplyStateFont(c);
  vcl::TRect caption = ClientRect();
  if (glyph) {
    const int gw = Glyph().Width();
    const vcl::TRect src{0, frame * a, gw, frame * a + a};
    const QImage& image = Glyph().Image();
    c.Brush.Style = vcl::bsSolid;
    c.Brush.Color = Color();
    // Clears the whole client area first, because most styles leave parts of it uncovered.
    c.FillRect(ClientRect());
    c.StretchMode = vcl::smColorOnColor;
    switch (GlyphStyle()) {
      case gsOriginal: {
        // An empty caption centres the glyph horizontally; vertically it is always centred.
        const int x = FText.empty() ? (W - gw) / 2 : 0;
        const int y = (H - a) / 2;
        c.StretchBlt({x, y, x + gw, y + a}, image, src);
        caption.Left += gw;
        break;
      }
      case gsStretchKeepProportion: {
        int dw = W, dh = H;
        // When the glyph is no wider in proportion than the control, it fills the height: with gw
        // 20, a 10, W 100 and H 20, 2 ≤ 5 gives dw = 40. Otherwise it fills the width. The
        // std::max keeps a zero height from dividing by zero.
        if (a > 0 && double(gw) / a <= double(W) / std::max(1, H))
          dw = vcl::RoundHalfEven(double(gw) * H / a);
        else
          dh = vcl::RoundHalfEven(double(W) / gw * a);
        c.StretchBlt({0, 0, dw, dh}, image, src);
        caption.Left += dw;
        break;
      }
      case gsSplit:
        DrawNineSlice(c, image, src, {0, 0, W, H});
        caption.Left += gw;
        break;
      // The caption is not shifted, so text paints over the stretched glyph.
      case gsStretch: c.StretchBlt({0, 0, W, H}, image, src); break;
    }
  }
  // A clear brush draws the text with no background box over the glyph.
  c.Brush.Style = vcl::bsClear;
  c.DrawText(FText, caption, vcl::DT_SINGLELINE | vcl::DT_VCENTER);
  PaintMaskOverlay(c, *this);
}

}  // namespace lumora
