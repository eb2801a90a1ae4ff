#pragma once
// What every control of the library shares: 96-DPI sizes scaled by the common factor, fonts kept at 96 DPI,
// skin bitmaps drawn in one of the glyph styles, the dimming mask overlay, and the re-scaling of children.
#include <string>

#include "platform/rtl/object.h"
#include "platform/vcl/controls.h"
#include "platform/vcl/graphics.h"

namespace lumora {

enum TGlyphStyle { gsStretch, gsStretchKeepProportion, gsSplit, gsOriginal };
enum TButtonStatus { bsNormal, bsDown, bsMouseEnter, bsDisabled };

struct TFontSimple {
  vcl::TColor Color = 0;
  int32_t Size = 0;
  vcl::TFontStyles Style = 0;
  uint32_t uFormat = 0;
  void Init() { *this = TFontSimple(); }
  void Init(int32_t size, vcl::TColor color, vcl::TFontStyles style, uint32_t format) {
    Size = size;
    Color = color;
    Style = style;
    uFormat = format;
  }
};

class TFontDPIIndependent : public rtl::TObject {
 public:
  explicit TFontDPIIndependent(vcl::TControl* control = nullptr) : FControl(control) {}
  void AssignTo(TFontDPIIndependent& dest) const { dest.Assign(*this); }
  void Assign(const TFontDPIIndependent& source) {
    FColor = source.FColor;
    FSize = source.FSize;
    FStyle = source.FStyle;
    FuFormat = source.FuFormat;
  }
  vcl::TColor Color() const { return FColor; }
  void SetColor(vcl::TColor v) { FColor = v; }
  int Size() const { return FSize; }
  void SetSize(int v) { FSize = v; }
  vcl::TFontStyles Style() const { return FStyle; }
  void SetStyle(vcl::TFontStyles v) { FStyle = v; }
  uint32_t uFormat() const { return FuFormat; }
  void SetuFormat(uint32_t v) { FuFormat = v; }
  vcl::TControl* Control() const { return FControl; }

 private:
  vcl::TControl* FControl;
  vcl::TColor FColor = vcl::clBlack;
  int FSize = 9;
  vcl::TFontStyles FStyle = 0;
  uint32_t FuFormat = 0;
};

struct TSimpleRect {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  void Init() { *this = TSimpleRect(); }
  void Load(const vcl::TRect& r) {
    Left = r.Left;
    Top = r.Top;
    Width = r.Right - r.Left;
    Height = r.Bottom - r.Top;
  }
  vcl::TRect GetRect() const { return {Left, Top, Left + Width, Top + Height}; }
  vcl::TRect Offset(int x, int y) {
    Left += x;
    Top += y;
    return GetRect();
  }
  vcl::TRect OffsetTemp(int x, int y) const { return {Left + x, Top + y, Left + x + Width, Top + y + Height}; }
};
TSimpleRect SimpleRect(int left, int top, int right, int bottom);

struct TSVGIconRecord {
  std::string SVGNameNormal, SVGNameMouseOver, SVGNameMouseDown, SVGNameSelect;
  TSimpleRect SVGRectDPIIndependent;
  void Init() { *this = TSVGIconRecord(); }
};

// The monitor's factor against 96 DPI and its DPI (settings::MonitorDpiAdjust and MonitorDpiY).
double DPIAdjust();
int MonitorDpiY();
// Round(value x factor), halves to even.
int ScaleByDPI(int value96, double factor);
// A 96-DPI length at the monitor's factor now: ScaleByDPI(v96, DPIAdjust()).
int S(int v96);

// Draws the skin source rectangle (a whole picture or one state row of a strip) into W x H by style; panels
// draw nothing for gsStretchKeepProportion. minMiddle is the smallest stretched middle (buttons ask for 1).
void DrawGlyph(vcl::TCanvas& canvas, const vcl::TBitmap& glyph, const vcl::TRect& source, int width, int height,
               TGlyphStyle style, int minMiddle = 0);
// Nine slices with a one-pixel middle: the corners of a = w div 2, b = h div 2 unscaled, the middle column
// and row stretched.
void DrawNineSlice(vcl::TCanvas& canvas, const QImage& image, const vcl::TRect& source, const vcl::TRect& dest,
                   int minMiddle = 0);

// Draws "MASKBACKPNG" over the client area when the controller's overlay is on for the control's name.
void PaintMaskOverlay(vcl::TCanvas& canvas, const vcl::TControl& control);

// The "released near the control" rule: the point (in the control's client coordinates) lies within the
// client rectangle widened by 20 pixels on every side.
bool IsReleaseNear(const vcl::TControl& control, int x, int y);

}  // namespace lumora
