#include "controls/button5.h"

#include <functional>

#include "foundation/gui/resources.h"

namespace lumora {

namespace {
const bool kRegistered = [] {
  RegisterDPIChildHandler(typeid(TButton5), [](vcl::TControl* c, int x, int y, double adjust) {
    auto* b = static_cast<TButton5*>(c);
    b->SetBounds(b->Left(), b->Top(), ScaleByDPI(b->WidthDPIIndependent(), adjust),
                 ScaleByDPI(b->HeightDPIIndependent(), adjust));
    b->ChangeDPI(x, y);
  });
  return true;
}();

std::string DoubleAmpersands(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

void ApplyState(vcl::TFont& f, const TFontDPIIndependent& s) {
  f.Size = s.Size();
  f.Style = s.Style();
  f.Color = s.Color();
}
}  // namespace

TButton5::TButton5(vcl::TComponent* AOwner) : vcl::TCustomControl(AOwner) {
  (void)kRegistered;
  Font().PixelsPerInch = MonitorDpiY();
  Font().Name = "Arial";
  Canvas().Font = Font();
  clickEvents_ = false;
  SetBounds(0, 0, 75, 25);
}

TButton5::~TButton5() = default;

vcl::TBitmap& TButton5::Glyph() {
  if (!FGlyph) FGlyph = std::make_unique<vcl::TBitmap>();
  return *FGlyph;
}

void TButton5::SetGlyph(const vcl::TGraphic& glyph) {
  if (FGlyph && &glyph == FGlyph.get()) return;
  Glyph().Assign(glyph);
}

void TButton5::MeasureText() {
  vcl::TCanvas& c = Canvas();
  c.Font = Font();
  c.Font.Size = FFontNormal.Size();
  c.Font.Style = FFontNormal.Style();
  vcl::TRect r{0, 0, 360, 0};
  c.DrawText(FText, r, vcl::DT_CALCRECT | vcl::DT_SINGLELINE | vcl::DT_CENTER);
  FTextRectOri = r;
}

void TButton5::SetButtonText(const std::string& text) {
  FText = DoubleAmpersands(text);
  MeasureText();
  if (FAutoSize) SetWidth(FTextRectOri.Width() + 60);
  Repaint();
}

void TButton5::SetAutoSize(bool value) {
  FAutoSize = value;
  if (value) {
    MeasureText();
    SetWidth(FTextRectOri.Width() + 60);
  }
}

void TButton5::SetWidthDPIIndependent(int value) {
  FWidthDPIIndependent = value;
  SetWidth(ScaleByDPI(value, DPIAdjust()));
}

void TButton5::SetHeightDPIIndependent(int value) {
  FHeightDPIIndependent = value;
  SetHeight(ScaleByDPI(value, DPIAdjust()));
}

void TButton5::ChangeDPI(int, int DPIY) {
  Font().PixelsPerInch = DPIY;
  Font().Size = FFontNormal.Size();
  Canvas().Font.PixelsPerInch = DPIY;
  Canvas().Font.Size = FFontNormal.Size();
  Invalidate();
}

void TButton5::SetSVGIconRecord(const std::string& V1, const std::string& V2, const std::string& V3,
                                const std::string& V4, int V5, int V6, int V7, int V8) {
  SVGIconRecord.SVGNameNormal = V1;
  SVGIconRecord.SVGNameMouseOver = V2;
  SVGIconRecord.SVGNameMouseDown = V3;
  SVGIconRecord.SVGNameSelect = V4;
  SVGIconRecord.SVGRectDPIIndependent = {V5, V6, V7, V8};
}

int32_t TButton5::GetHashCode(bool KeepPositive) const {
  auto h = static_cast<int32_t>(std::hash<const void*>{}(this));
  if (h < 0 && KeepPositive) h = h == INT32_MIN ? INT32_MAX : -h;
  return h;
}

void TButton5::WMLButtonDown(vcl::TMouseMsg& m) {
  if (FButtonStatus == bsDisabled) return;
  FButtonStatus = bsDown;
  Repaint();
  MouseDown(vcl::mbLeft, m.Keys | vcl::ssLeft, m.X, m.Y);
}

void TButton5::WMLButtonUp(vcl::TMouseMsg& m) {
  if (FButtonStatus == bsDisabled) return;
  FButtonStatus = bsNormal;
  Repaint();
  if (IsReleaseNear(*this, m.X, m.Y) && OnClick) OnClick(this);
  MouseUp(vcl::mbLeft, m.Keys, m.X, m.Y);
}

void TButton5::WMLButtonDblClk(vcl::TMouseMsg& m) {
  if (FButtonStatus == bsDisabled) return;
  FButtonStatus = bsDown;
  Repaint();
  if (IsReleaseNear(*this, m.X, m.Y) && OnDblClick) OnDblClick(this);
}

void TButton5::CMMouseEnter() {
  if (FButtonStatus != bsDown && FButtonStatus != bsDisabled) {
    FButtonStatus = bsMouseEnter;
    Repaint();
  }
  vcl::TCustomControl::CMMouseEnter();
}

void TButton5::CMMouseLeave() {
  if (FButtonStatus != bsDown && FButtonStatus != bsDisabled) {
    FButtonStatus = bsNormal;
    Repaint();
  }
  vcl::TCustomControl::CMMouseLeave();
}

void TButton5::CMEnabledChanged() {
  FButtonStatus = Enabled() ? bsNormal : bsDisabled;
  Repaint();
}

void TButton5::Paint() {
  vcl::TCanvas& c = Canvas();
  const double f = DPIAdjust();
  const int row = FButtonStatus == bsDown ? 1 : FButtonStatus == bsMouseEnter ? 2 : FButtonStatus == bsDisabled ? 3 : 0;
  const TFontDPIIndependent& state = FButtonStatus == bsDown         ? FFontMouseDown
                                     : FButtonStatus == bsMouseEnter ? FFontMouseEnter
                                     : FButtonStatus == bsDisabled   ? FFontDisabled
                                                                     : FFontNormal;
  c.Font = Font();
  ApplyState(c.Font, state);
  const unsigned format =
      state.uFormat() != 0 ? state.uFormat() : vcl::DT_CENTER | vcl::DT_VCENTER | vcl::DT_SINGLELINE;
  c.Brush.Style = vcl::bsClear;
  if (!ResourceName_Background.empty()) {
    if (vcl::TBitmap* back = GetResourceBMP(ResourceName_Background)) c.StretchDraw(ClientRect(), *back);
  }
  if (FGlyph && !FGlyph->Empty()) {
    const int w = FGlyph->Width(), h = FGlyph->Height() / 4;
    const vcl::TRect src{0, row * h, w, row * h + h};
    const int W = Width(), H = Height();
    switch (FGlyphStyle) {
      case gsStretch: DrawGlyph(c, *FGlyph, src, W, H, gsStretch); break;
      case gsSplit: DrawNineSlice(c, FGlyph->Image(), src, {0, 0, W, H}, 1); break;
      case gsOriginal: {
        const int x = vcl::RoundHalfEven((W - w) / 2.0), y = vcl::RoundHalfEven((H - h) / 2.0);
        c.StretchBlt({x, y, x + w, y + h}, FGlyph->Image(), src);
        break;
      }
      case gsStretchKeepProportion:
        if (h > 0 && double(W) / H >= double(w) / h) {
          const int dw = static_cast<int>(std::ceil(double(H) / h * w));
          c.StretchBlt({0, 0, dw, H}, FGlyph->Image(), src);
          if (dw < W) c.StretchBlt({dw, 0, W, H}, FGlyph->Image(), {w - 1, src.Top, w, src.Bottom});
        } else if (w > 0) {
          const int dh = static_cast<int>(std::ceil(double(W) / w * h));
          c.StretchBlt({0, 0, W, dh}, FGlyph->Image(), src);
        }
        break;
    }
  }
  vcl::TRect r = ClientRect();
  c.DrawText(FText, r, format);
  if (!SVGIconRecord.SVGNameNormal.empty()) {
    const TSimpleRect& ir = SVGIconRecord.SVGRectDPIIndependent;
    std::string key;
    vcl::TPngImage* icon = GetPngImageFromSVG(SVGIconRecord.SVGNameNormal, ScaleByDPI(ir.Width, f),
                                              ScaleByDPI(ir.Height, f), key);
    if (icon) {
      const int right = vcl::RoundHalfEven((ClientWidth() - FTextRectOri.Width()) / 2.0) - ScaleByDPI(ir.Left, f);
      const int top = vcl::RoundHalfEven((Height() - icon->Height()) / 2.0) + ScaleByDPI(ir.Top, f);
      c.Draw(right - icon->Width(), top, *icon);
    }
  }
  PaintMaskOverlay(c, *this);
}

}  // namespace lumora
