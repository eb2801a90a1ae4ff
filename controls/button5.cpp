/*
 * Implements TButton5's text handling and painting on top of TOrbControl. SetButtonText doubles
 * each "&" and measures the text with the normal state's font into FTextRectOri. Auto-sizing and
 * the icon position in Paint both read that measured rectangle. Paint draws in layers: background
 * resource, skin glyph by glyph style, text in the state's format, the SVG icon left of the
 * measured text, and the mask overlay last.
 */
#include "controls/button5.h"

#include <cmath>
#include <functional>

#include "foundation/gui/resources.h"

namespace lumora {

namespace {
// For example, "A&B" is stored as "A&&B".
std::string DoubleAmpersands(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}
}  // namespace

TButton5::TButton5(vcl::TComponent* AOwner) : TOrbControl(AOwner) {
  // Starts as a nine-slice skin at a 75 x 25 creation size.
  SetGlyphStyle(gsSplit);
  SetCreationSize(75, 25);
}

TButton5::~TButton5() = default;

void TButton5::MeasureText() {
  vcl::TCanvas& c = Canvas();
  c.Font = Font();
  // Measures with the normal state's size and style, so the stored width does not change with
  // hover or press.
  c.Font.Size = FontNormal().Size();
  c.Font.Style = FontNormal().Style();
  // With DT_CALCRECT the call only widens or narrows r to the single line's size, starting from a
  // 360-wide, 0-high rectangle.
  vcl::TRect r{0, 0, 360, 0};
  c.DrawText(FText, r, vcl::DT_CALCRECT | vcl::DT_SINGLELINE | vcl::DT_CENTER);
  FTextRectOri = r;
}

void TButton5::SetButtonText(const std::string& text) {
  FText = DoubleAmpersands(text);
  MeasureText();
  // The width gets 60 unscaled pixels of padding beyond the text, and follows the text only while
  // auto-size is on.
  if (FAutoSize) SetWidth(FTextRectOri.Width() + 60);
  Repaint();
}

void TButton5::SetAutoSize(bool value) {
  FAutoSize = value;
  // Turning auto-size off leaves the current width as it is.
  if (value) {
    MeasureText();
    SetWidth(FTextRectOri.Width() + 60);
  }
}

void TButton5::SetSVGIconRecord(const std::string& V1, const std::string& V2, const std::string& V3,
                                const std::string& V4, int V5, int V6, int V7, int V8) {
  SVGIconRecord.SVGNameNormal = V1;
  SVGIconRecord.SVGNameMouseOver = V2;
  SVGIconRecord.SVGNameMouseDown = V3;
  SVGIconRecord.SVGNameSelect = V4;
  // Brace initialisation fills Left, Top, Width and Height in that order, so V7 and V8 are a size,
  // not right and bottom edges.
  SVGIconRecord.SVGRectDPIIndependent = {V5, V6, V7, V8};
}

int32_t TButton5::GetHashCode(bool KeepPositive) const {
  // Hashes the object's address and truncates it to 32 bits. With KeepPositive a negative value is
  // negated, and INT32_MIN, which has no positive counterpart, becomes INT32_MAX.
  auto h = static_cast<int32_t>(std::hash<const void*>{}(this));
  if (h < 0 && KeepPositive) h = h == INT32_MIN ? INT32_MAX : -h;
  return h;
}

void TButton5::PaintGlyph(vcl::TCanvas& c) {
  const vcl::TRect src = GlyphFrame(StateRow(), 4);
  const int w = src.Width(), h = src.Height();
  const int W = Width(), H = Height();
  const QImage& image = Glyph().Image();
  switch (GlyphStyle()) {
    case gsStretch: DrawGlyph(c, Glyph(), src, W, H, gsStretch); break;
    case gsSplit: DrawNineSlice(c, image, src, {0, 0, W, H}, 1); break;
    case gsOriginal: {
      // Centres the unscaled frame with halves rounded to even: W = 75 and w = 60 give 7.5, which
      // rounds to 8.
      const int x = vcl::RoundHalfEven((W - w) / 2.0), y = vcl::RoundHalfEven((H - h) / 2.0);
      c.StretchBlt({x, y, x + w, y + h}, image, src);
      break;
    }
    case gsStretchKeepProportion:
      // For a control proportionally wider than the frame, the frame fills the full height: H =
      // 25, h = 20, w = 40 give dw = 50. With W = 75, the frame's last column is stretched over 50
      // to 75. Otherwise the frame fills the width and the area below dh stays unpainted. The h >
      // 0 and w > 0 tests avoid dividing by zero.
      if (h > 0 && double(W) / H >= double(w) / h) {
        const int dw = static_cast<int>(std::ceil(double(H) / h * w));
        c.StretchBlt({0, 0, dw, H}, image, src);
        if (dw < W) c.StretchBlt({dw, 0, W, H}, image, {w - 1, src.Top, w, src.Bottom});
      } else if (w > 0) {
        const int dh = static_cast<int>(std::ceil(double(W) / w * h));
        c.StretchBlt({0, 0, W, dh}, image, src);
      }
      break;
  }
}

void TButton5::Paint() {
  vcl::TCanvas& c = Canvas();
  const double f = DPIAdjust();
  ApplyStateFont(c);
  const uint32_t stateFormat = StateFont(ButtonStatus()).uFormat();
  // A state format of 0 means none was set, and the text falls back to centred on a single line.
  const unsigned format = stateFormat != 0 ? stateFormat : vcl::DT_CENTER | vcl::DT_VCENTER | vcl::DT_SINGLELINE;
  c.Brush.Style = vcl::bsClear;
  if (!ResourceName_Background.empty()) {
    if (vcl::TBitmap* back = GetResourceBMP(ResourceName_Background)) c.StretchDraw(ClientRect(), *back);
  }
  if (HasGlyph()) PaintGlyph(c);
  vcl::TRect r = ClientRect();
  c.DrawText(FText, r, format);
  if (!SVGIconRecord.SVGNameNormal.empty()) {
    const TSimpleRect& ir = SVGIconRecord.SVGRectDPIIndependent;
    std::string key;
    vcl::TPngImage* icon =
        GetPngImageFromSVG(SVGIconRecord.SVGNameNormal, ScaleByDPI(ir.Width, f), ScaleByDPI(ir.Height, f), key);
    if (icon) {
      // The icon's right edge sits the scaled Left offset before where the centred measured text
      // starts. ClientWidth 100, text width 40 and Left 4 at factor 1 give right = 26, so a
      // 16-wide icon is drawn at x = 10.
      const int right = vcl::RoundHalfEven((ClientWidth() - FTextRectOri.Width()) / 2.0) - ScaleByDPI(ir.Left, f);
      // The icon is centred vertically, then moved down by the scaled Top offset.
      const int top = vcl::RoundHalfEven((Height() - icon->Height()) / 2.0) + ScaleByDPI(ir.Top, f);
      c.Draw(right - icon->Width(), top, *icon);
    }
  }
  // Drawn last so the mask covers everything painted above.
  PaintMaskOverlay(c, *this);
}

}  // namespace lumora
