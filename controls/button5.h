#pragma once
// TButton5: the push button: a background resource, a skin strip with one row per state, a single-line text
// with a font per state and an optional SVG icon left of the text. A click needs the release near the button.
#include <memory>
#include <string>

#include "controls/control_common.h"

namespace lumora {

class TButton5 : public vcl::TCustomControl {
 public:
  explicit TButton5(vcl::TComponent* AOwner);
  ~TButton5() override;

  TButtonStatus ButtonStatus() const { return FButtonStatus; }
  void SetButtonStatus(TButtonStatus s) { FButtonStatus = s; }
  vcl::TBitmap& Glyph();
  void SetGlyph(const vcl::TGraphic& glyph);
  TGlyphStyle GlyphStyle() const { return FGlyphStyle; }
  void SetGlyphStyle(TGlyphStyle s) { FGlyphStyle = s; }
  // The text as stored, every "&" doubled.
  const std::string& GetText() const { return FText; }
  void SetButtonText(const std::string& text);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool value);
  vcl::TRect TextRectOri() const { return FTextRectOri; }

  TFontDPIIndependent& FontNormal() { return FFontNormal; }
  TFontDPIIndependent& FontMouseDown() { return FFontMouseDown; }
  TFontDPIIndependent& FontMouseEnter() { return FFontMouseEnter; }
  TFontDPIIndependent& FontDisabled() { return FFontDisabled; }
  void SetFontNormal(const TFontDPIIndependent& f) { FFontNormal.Assign(f); }
  void SetFontMouseDown(const TFontDPIIndependent& f) { FFontMouseDown.Assign(f); }
  void SetFontMouseEnter(const TFontDPIIndependent& f) { FFontMouseEnter.Assign(f); }
  void SetFontDisabled(const TFontDPIIndependent& f) { FFontDisabled.Assign(f); }

  int WidthDPIIndependent() const { return FWidthDPIIndependent; }
  int HeightDPIIndependent() const { return FHeightDPIIndependent; }
  void SetWidthDPIIndependent(int value);
  void SetHeightDPIIndependent(int value);
  void ChangeDPI(int DPIX, int DPIY);
  void SetSVGIconRecord(const std::string& V1, const std::string& V2, const std::string& V3, const std::string& V4,
                        int V5, int V6, int V7, int V8);
  int32_t GetHashCode(bool KeepPositive) const;

  std::string ResourceName_Background;
  TSVGIconRecord SVGIconRecord;
  void* FData = nullptr;

  void WMLButtonDown(vcl::TMouseMsg& m) override;
  void WMLButtonUp(vcl::TMouseMsg& m) override;
  void WMLButtonDblClk(vcl::TMouseMsg& m) override;
  void CMMouseEnter() override;
  void CMMouseLeave() override;
  void CMEnabledChanged() override;

 protected:
  void Paint() override;

 private:
  void MeasureText();
  TButtonStatus FButtonStatus = bsNormal;
  std::unique_ptr<vcl::TBitmap> FGlyph;
  TGlyphStyle FGlyphStyle = gsSplit;
  std::string FText;
  vcl::TRect FTextRectOri;
  bool FAutoSize = false;
  TFontDPIIndependent FFontNormal{this}, FFontMouseDown{this}, FFontMouseEnter{this}, FFontDisabled{this};
  int FWidthDPIIndependent = 0;
  int FHeightDPIIndependent = 0;
};

}  // namespace lumora
