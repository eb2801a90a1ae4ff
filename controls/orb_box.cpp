#include "controls/orb_box.h"

#include <typeinfo>

namespace lumora {

namespace {
const bool kRegistered = [] {
  RegisterDPIChildHandler(typeid(TOrbBox), [](vcl::TControl* c, int x, int y, double adjust) {
    auto* b = static_cast<TOrbBox*>(c);
    b->SetBounds(b->Left(), b->Top(), ScaleByDPI(b->WidthDPIIndependent(), adjust),
                 ScaleByDPI(b->HeightDPIIndependent(), adjust));
    b->ChangeDPI(x, y);
  });
  return true;
}();
}  // namespace

TOrbBox::TOrbBox(vcl::TComponent* AOwner) : vcl::TCustomControl(AOwner) {
  (void)kRegistered;
  Font().PixelsPerInch = MonitorDpiY();
  Font().Name = "Arial";
  Canvas().Font = Font();
  clickEvents_ = false;
  SetBounds(0, 0, 120, 20);
}

TOrbBox::~TOrbBox() = default;

vcl::TBitmap& TOrbBox::Glyph() {
  if (!FGlyph) FGlyph = std::make_unique<vcl::TBitmap>();
  return *FGlyph;
}

void TOrbBox::SetSelect(bool value) {
  FSelect = value;
  if (value && FBoxType == TOrbRadioBox && Parent()) {
    vcl::TWinControl* parent = Parent();
    for (int i = 0; i < parent->ControlCount(); ++i) {
      vcl::TControl* c = parent->Controls(i);
      if (c == this || typeid(*c) != typeid(TOrbBox)) continue;
      auto* other = static_cast<TOrbBox*>(c);
      if (other->FBoxType == TOrbRadioBox && other->FGroupID == FGroupID && other->FSelect) other->SetSelect(false);
    }
  }
  Repaint();
}

void TOrbBox::UpdateAutoWidth() {
  if (!FAutoSize) return;
  vcl::TRect r{0, 0, 0, 0};
  Canvas().DrawText(FText, r, vcl::DT_CALCRECT | vcl::DT_SINGLELINE);
  SetWidth((FGlyph ? FGlyph->Width() : 0) + r.Width());
}

void TOrbBox::SetBoxText(const std::string& text) {
  FText = text;
  Canvas().Font = Font();
  Canvas().Font.Size = FFontNormal.Size();
  UpdateAutoWidth();
  Repaint();
}

void TOrbBox::SetFontNormal(const TFontDPIIndependent& f) {
  FFontNormal.Assign(f);
  Font().Size = f.Size();
  Font().Style = f.Style();
  Font().Color = f.Color();
  for (TFontDPIIndependent* other : {&FFontMouseDown, &FFontMouseEnter, &FFontDisabled}) {
    other->SetSize(f.Size());
    other->SetStyle(f.Style());
  }
}

void TOrbBox::SetWidthDPIIndependent(int value) {
  FWidthDPIIndependent = value;
  SetWidth(ScaleByDPI(value, DPIAdjust()));
}

void TOrbBox::SetHeightDPIIndependent(int value) {
  FHeightDPIIndependent = value;
  SetHeight(ScaleByDPI(value, DPIAdjust()));
}

void TOrbBox::ChangeDPI(int, int DPIY) {
  Font().PixelsPerInch = DPIY;
  Font().Size = FFontNormal.Size();
  Canvas().Font.PixelsPerInch = DPIY;
  Canvas().Font.Size = FFontNormal.Size();
  UpdateAutoWidth();
  Invalidate();
}

void TOrbBox::WMLButtonDown(vcl::TMouseMsg& m) {
  if (FButtonStatus == bsDisabled) return;
  SetSelect(FBoxType == TOrbRadioBox ? true : !FSelect);
  FButtonStatus = bsDown;
  Repaint();
  MouseDown(vcl::mbLeft, m.Keys | vcl::ssLeft, m.X, m.Y);
}

void TOrbBox::WMLButtonDblClk(vcl::TMouseMsg&) {
  if (FButtonStatus == bsDisabled) return;
  FButtonStatus = bsDown;
  Repaint();
}

void TOrbBox::WMLButtonUp(vcl::TMouseMsg& m) {
  if (FButtonStatus == bsDisabled) return;
  FButtonStatus = bsNormal;
  Repaint();
  if (IsReleaseNear(*this, m.X, m.Y) && OnClick) OnClick(this);
  MouseUp(vcl::mbLeft, m.Keys, m.X, m.Y);
}

void TOrbBox::CMMouseEnter() {
  if (FButtonStatus != bsDown && FButtonStatus != bsDisabled) {
    FButtonStatus = bsMouseEnter;
    Repaint();
  }
  vcl::TCustomControl::CMMouseEnter();
}

void TOrbBox::CMMouseLeave() {
  if (FButtonStatus != bsDown && FButtonStatus != bsDisabled) {
    FButtonStatus = bsNormal;
    Repaint();
  }
  vcl::TCustomControl::CMMouseLeave();
}

void TOrbBox::CMEnabledChanged() {
  FButtonStatus = Enabled() ? bsNormal : bsDisabled;
  Repaint();
}

void TOrbBox::Paint() {
  vcl::TCanvas& c = Canvas();
  const int W = Width(), H = Height();
  const int a = FGlyph ? FGlyph->Height() / 6 : 0;
  const int top = (FSelect ? 3 * a : 0) + (FButtonStatus == bsMouseEnter ? a : FButtonStatus == bsDisabled ? 2 * a : 0);
  c.Font = Font();
  const TFontDPIIndependent& state = FButtonStatus == bsMouseEnter ? FFontMouseEnter
                                     : FButtonStatus == bsDisabled ? FFontDisabled
                                                                   : FFontNormal;
  c.Font.Size = state.Size();
  c.Font.Style = state.Style();
  c.Font.Color = state.Color();
  vcl::TRect caption = ClientRect();
  if (FGlyph && FGlyph->Width() > 0) {
    const int gw = FGlyph->Width();
    const vcl::TRect src{0, top, gw, top + a};
    c.Brush.Style = vcl::bsSolid;
    c.Brush.Color = Color();
    c.FillRect(ClientRect());
    c.StretchMode = vcl::smColorOnColor;
    switch (FGlyphStyle) {
      case gsOriginal: {
        const int x = FText.empty() ? (W - gw) / 2 : 0;
        const int y = (H - a) / 2;
        c.StretchBlt({x, y, x + gw, y + a}, FGlyph->Image(), src);
        caption.Left += gw;
        break;
      }
      case gsStretchKeepProportion: {
        int dw = W, dh = H;
        if (a > 0 && double(gw) / a <= double(W) / std::max(1, H)) dw = vcl::RoundHalfEven(double(gw) * H / a);
        else dh = vcl::RoundHalfEven(double(W) / gw * a);
        c.StretchBlt({0, 0, dw, dh}, FGlyph->Image(), src);
        caption.Left += dw;
        break;
      }
      case gsSplit:
        DrawNineSlice(c, FGlyph->Image(), src, {0, 0, W, H});
        caption.Left += gw;
        break;
      case gsStretch: c.StretchBlt({0, 0, W, H}, FGlyph->Image(), src); break;
    }
  }
  c.Brush.Style = vcl::bsClear;
  c.DrawText(FText, caption, vcl::DT_SINGLELINE | vcl::DT_VCENTER);
  PaintMaskOverlay(c, *this);
}

}  // namespace lumora
