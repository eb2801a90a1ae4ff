#pragma once
// TOrbControl: the base of the library's clickable, self-painted controls (TButton5, TOrbBox, and the tab
// strip, popup, tree node and the like). It brings, on top of the DPI mix-in (dpi_control.h):
//
// - a font Arial at "CONST_MONITOR_DPIY" pixels per inch and four state fonts kept at 96 DPI (FontNormal,
//   FontMouseDown, FontMouseEnter, FontDisabled); ChangeDPI gives the control font and the canvas font the
//   new DPI and FontNormal's size, then calls DPIChanged() (re-measure there);
// - the pointer state machine (ButtonStatus): enter -> bsMouseEnter, leave -> bsNormal (both unless down or
//   disabled), press and double click -> bsDown, release -> bsNormal, disabled <-> bsDisabled. Every change
//   paints at once. A disabled control ignores the mouse. The release fires OnClick when it lies within the
//   client rectangle widened by 20 pixels (IsReleaseNear), then MouseUp; nothing touches the control after a
//   handler that freed it (freeing a control in its own OnClick is allowed);
// - the skin: Glyph (a bitmap strip, created on first use), GlyphStyle, GlyphFrame() to cut frame i of n
//   equal rows, and the glyph styles of control_common.h to draw it;
// - the mask overlay: call PaintMaskOverlay(Canvas(), *this) at the end of Paint.
//
// Rules for code of your own: painting takes PNG skins through FindResourcePNG (a missing skin draws nothing
// and is logged) so that it never raises; events are called with vcl::CallEvent, and after any handler that
// may free the control, a vcl::TComponentWatch says whether the control may still be touched.
//
// A control built on it:
//
//   class TMyTab : public TOrbControl {
//    public:
//     explicit TMyTab(vcl::TComponent* AOwner) : TOrbControl(AOwner) { SetCreationSize(80, 24); }
//     const std::type_info& DPIClass() const override { return typeid(TMyTab); }
//    protected:
//     void Paint() override {
//       vcl::TCanvas& c = Canvas();
//       ApplyStateFont(c);                                   // the font of the current state
//       if (HasGlyph()) DrawGlyph(c, Glyph(), GlyphFrame(StateRow(), 4), Width(), Height(), GlyphStyle());
//       ...
//       PaintMaskOverlay(c, *this);
//     }
//   };
//
// Hooks for what differs between controls: Pressed() (before the down state; a check box toggles there),
// DoubleClicked() (after the down state of a double click; fires OnDblClick when near by default),
// StateFont() (which font paints a state), DPIChanged() (after ChangeDPI).
#include <memory>

#include "controls/dpi_control.h"
#include "platform/vcl/controls.h"

namespace lumora {

class TOrbControl : public TDPIScaled<vcl::TCustomControl> {
 public:
  explicit TOrbControl(vcl::TComponent* AOwner);
  ~TOrbControl() override;

  TButtonStatus ButtonStatus() const { return FButtonStatus; }
  // Stores the state only (no paint).
  void SetButtonStatus(TButtonStatus s) { FButtonStatus = s; }

  vcl::TBitmap& Glyph();
  bool HasGlyph() const { return FGlyph && !FGlyph->Empty(); }
  // Copies the picture into the control's bitmap (no paint); the control's own bitmap is left as it is.
  void SetGlyph(const vcl::TGraphic& glyph);
  TGlyphStyle GlyphStyle() const { return FGlyphStyle; }
  void SetGlyphStyle(TGlyphStyle style) { FGlyphStyle = style; }
  // Frame index of count equal frames stacked top to bottom in the glyph (frame height = height div count).
  vcl::TRect GlyphFrame(int index, int count) const;

  TFontDPIIndependent& FontNormal() { return FFontNormal; }
  TFontDPIIndependent& FontMouseDown() { return FFontMouseDown; }
  TFontDPIIndependent& FontMouseEnter() { return FFontMouseEnter; }
  TFontDPIIndependent& FontDisabled() { return FFontDisabled; }
  const TFontDPIIndependent& FontNormal() const { return FFontNormal; }
  // Copy the values into the control's own font objects (no paint).
  virtual void SetFontNormal(const TFontDPIIndependent& f) { FFontNormal.Assign(f); }
  void SetFontMouseDown(const TFontDPIIndependent& f) { FFontMouseDown.Assign(f); }
  void SetFontMouseEnter(const TFontDPIIndependent& f) { FFontMouseEnter.Assign(f); }
  void SetFontDisabled(const TFontDPIIndependent& f) { FFontDisabled.Assign(f); }

  void ChangeDPI(int DPIX, int DPIY) override;

  void WMLButtonDown(vcl::TMouseMsg& m) override;
  void WMLButtonUp(vcl::TMouseMsg& m) override;
  void WMLButtonDblClk(vcl::TMouseMsg& m) override;
  void CMMouseEnter() override;
  void CMMouseLeave() override;
  void CMEnabledChanged() override;

 protected:
  // The font that paints a state: FontMouseDown, FontMouseEnter, FontDisabled or FontNormal.
  virtual const TFontDPIIndependent& StateFont(TButtonStatus status) const;
  // The canvas takes the control font, then size, style and colour of the current state's font.
  void ApplyStateFont(vcl::TCanvas& canvas) const;
  // Row of a four-state strip for the current state: normal 0, down 1, mouse inside 2, disabled 3.
  int StateRow() const;
  virtual void Pressed() {}
  virtual void DoubleClicked(const vcl::TMouseMsg& m);
  virtual void DPIChanged() {}

 private:
  void SetStateAndPaint(TButtonStatus status);
  TButtonStatus FButtonStatus = bsNormal;
  std::unique_ptr<vcl::TBitmap> FGlyph;
  TGlyphStyle FGlyphStyle = gsSplit;
  TFontDPIIndependent FFontNormal{this}, FFontMouseDown{this}, FFontMouseEnter{this}, FFontDisabled{this};
};

}  // namespace lumora
