/*
 * Shared drawing and scaling helpers for the controls. Lengths are given at 96 DPI and scaled by
 * the monitor factor from settings through ScaleByDPI, which rounds halves to even. DrawGlyph
 * chooses how a skin rectangle fills a control. Its split style goes to DrawNineSlice, which keeps
 * corners unscaled and stretches only a one-pixel middle column and row.
 */
#include "controls/control_common.h"

#include <QPainter>

#include "foundation/common_controller.h"
#include "foundation/gui/resources.h"
#include "foundation/shared_settings.h"

namespace lumora {

TSimpleRect SimpleRect(int left, int top, int right, int bottom) {
  TSimpleRect r;
  // The arguments are edges, and Load converts them: (10, 20, 30, 50) gives Width 20 and Height
  // 30.
  r.Load({left, top, right, bottom});
  return r;
}

double DPIAdjust() { return settings::MonitorDpiAdjust(); }

int MonitorDpiY() { return settings::MonitorDpiY(); }

// 5 at factor 1.5 gives 7.5, which rounds to 8; 3 at 1.5 gives 4.5, which rounds to 4.
int ScaleByDPI(int value96, double factor) { return vcl::RoundHalfEven(value96 * factor); }
int S(int v96) { return ScaleByDPI(v96, DPIAdjust()); }

void DrawNineSlice(vcl::TCanvas& canvas, const QImage& image, const vcl::TRect& source, const vcl::TRect& dest,
                   int minMiddle) {
  const int w = source.Width(), h = source.Height();
  // An empty source draws nothing.
  if (w <= 0 || h <= 0) return;
  const int a = w / 2, b = h / 2;
  const int sx = source.Left, sy = source.Top;
  const int W = dest.Width(), H = dest.Height();
  const int dx = dest.Left, dy = dest.Top;
  // Source columns: [0, a) left, a middle (1 px), [a + 1, w) right; rows likewise. An even-sized skin has
  // one column (row) fewer on the right (bottom) than on the left (top): the middle stretch reaches up to
  // the right (bottom) corner so that no column (row) of the destination stays unpainted.
  const int srcRightW = std::min(a, w - a - 1), srcBottomH = std::min(b, h - b - 1);
  // A 9-wide source gives a = 4 and srcRightW = 4, so W = 75 leaves midW = 67. An 8-wide source
  // gives a = 4 and srcRightW = 3, so midW = 68. minMiddle keeps the middle at least that wide
  // even when the corners overlap.
  const int midW = std::max(minMiddle, W - a - srcRightW);
  const int midH = std::max(minMiddle, H - b - srcBottomH);
  auto blt = [&](int x, int y, int cw, int ch, int srcX, int srcY, int srcW, int srcH) {
    // Pieces of zero size are skipped. A 1-pixel source has a = 0 and srcRightW = 0, so only the
    // middle pieces draw.
    if (cw <= 0 || ch <= 0 || srcW <= 0 || srcH <= 0) return;
    canvas.StretchBlt({x, y, x + cw, y + ch}, image, {srcX, srcY, srcX + srcW, srcY + srcH});
  };
  // corners
  blt(dx, dy, a, b, sx, sy, a, b);
  blt(dx + W - srcRightW, dy, srcRightW, b, sx + a + 1, sy, srcRightW, b);
  blt(dx, dy + H - srcBottomH, a, srcBottomH, sx, sy + b + 1, a, srcBottomH);
  blt(dx + W - srcRightW, dy + H - srcBottomH, srcRightW, srcBottomH, sx + a + 1, sy + b + 1, srcRightW, srcBottomH);
  // edges
  blt(dx + a, dy, midW, b, sx + a, sy, 1, b);
  blt(dx + a, dy + H - srcBottomH, midW, srcBottomH, sx + a, sy + b + 1, 1, srcBottomH);
  blt(dx, dy + b, a, midH, sx, sy + b, a, 1);
  blt(dx + W - srcRightW, dy + b, srcRightW, midH, sx + a + 1, sy + b, srcRightW, 1);
  // centre
  blt(dx + a, dy + b, midW, midH, sx + a, sy + b, 1, 1);
}

void DrawGlyph(vcl::TCanvas& canvas, const vcl::TBitmap& glyph, const vcl::TRect& source, int width, int height,
               TGlyphStyle style, int minMiddle) {
  if (glyph.Empty() || source.IsEmpty()) return;
  // The stretch mode is set before every style, including the one that draws nothing.
  canvas.StretchMode = vcl::smColorOnColor;
  switch (style) {
    case gsStretch: canvas.StretchBlt({0, 0, width, height}, glyph.Image(), source); break;
    case gsSplit: DrawNineSlice(canvas, glyph.Image(), source, {0, 0, width, height}, minMiddle); break;
    case gsOriginal:
      // The source is drawn at the top-left, unscaled, and clipped to the smaller of the control
      // and the source size.
      canvas.StretchBlt({0, 0, std::min(width, source.Width()), std::min(height, source.Height())}, glyph.Image(),
                        {source.Left, source.Top, source.Left + std::min(width, source.Width()),
                         source.Top + std::min(height, source.Height())});
      break;
    case gsStretchKeepProportion: break;
  }
}

void PaintMaskOverlay(vcl::TCanvas& canvas, const vcl::TControl& control) {
  // The controller is asked by control name on every paint.
  if (!TCommonController::GetInstance()->GetControlsIsAvailable(control.Name())) return;
  vcl::TPngImage* mask = FindResourcePNG("MASKBACKPNG");
  if (mask) canvas.StretchDraw(control.ClientRect(), *mask);
}

bool IsReleaseNear(const vcl::TControl& control, int x, int y) {
  vcl::TRect r = control.ClientRect();
  // The 20 pixels are unscaled, so a release at x = -15 still counts as near.
  r.Inflate(20, 20);
  return r.Contains({x, y});
}

}  // namespace lumora
