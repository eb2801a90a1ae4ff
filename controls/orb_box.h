#pragma once
// TOrbBox: the check box and radio box: one frame of a six-frame strip (three pointer states, unselected and
// selected) and a single-line caption. Radio boxes group by GroupID among their siblings.
#include <memory>
#include <string>

#include "controls/control_common.h"

namespace lumora {

enum TOrbBoxType { TOrbCheckBox, TOrbRadioBox };

class TOrbBox : public vcl::TCustomControl {
 public:
  explicit TOrbBox(vcl::TComponent* AOwner);
  ~TOrbBox() override;

  bool Select() const { return FSelect; }
  void SetSelect(bool value);
  const std::string& GetText() const { return FText; }
  void SetBoxText(const std::string& text);
  int GroupID() const { return FGroupID; }
  void SetGroupID(int id) { FGroupID = id; }
  TOrbBoxType BoxType() const { return FBoxType; }
  void SetBoxType(TOrbBoxType t) { FBoxType = t; }
  TButtonStatus ButtonStatus() const { return FButtonStatus; }
  void SetButtonStatus(TButtonStatus s) { FButtonStatus = s; }
  TGlyphStyle GlyphStyle() const { return FGlyphStyle; }
  void SetGlyphStyle(TGlyphStyle s) { FGlyphStyle = s; }
  vcl::TBitmap& Glyph();
  void SetGlyph(const vcl::TGraphic& glyph) { Glyph().Assign(glyph); }
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool value) { FAutoSize = value; }

  TFontDPIIndependent& FontNormal() { return FFontNormal; }
  void SetFontNormal(const TFontDPIIndependent& f);
  void SetFontMouseDown(const TFontDPIIndependent& f) { FFontMouseDown.Assign(f); }
  void SetFontMouseEnter(const TFontDPIIndependent& f) { FFontMouseEnter.Assign(f); }
  void SetFontDisabled(const TFontDPIIndependent& f) { FFontDisabled.Assign(f); }
  TFontDPIIndependent& FontMouseEnter() { return FFontMouseEnter; }
  TFontDPIIndependent& FontDisabled() { return FFontDisabled; }

  int WidthDPIIndependent() const { return FWidthDPIIndependent; }
  int HeightDPIIndependent() const { return FHeightDPIIndependent; }
  void SetWidthDPIIndependent(int value);
  void SetHeightDPIIndependent(int value);
  void ChangeDPI(int DPIX, int DPIY);

  void WMLButtonDown(vcl::TMouseMsg& m) override;
  void WMLButtonUp(vcl::TMouseMsg& m) override;
  void WMLButtonDblClk(vcl::TMouseMsg& m) override;
  void CMMouseEnter() override;
  void CMMouseLeave() override;
  void CMEnabledChanged() override;

 protected:
  void Paint() override;

 private:
  void UpdateAutoWidth();
  TButtonStatus FButtonStatus = bsNormal;
  std::unique_ptr<vcl::TBitmap> FGlyph;
  TGlyphStyle FGlyphStyle = gsOriginal;
  std::string FText;
  bool FSelect = false;
  int FGroupID = 0;
  TOrbBoxType FBoxType = TOrbCheckBox;
  bool FAutoSize = false;
  TFontDPIIndependent FFontNormal{this}, FFontMouseDown{this}, FFontMouseEnter{this}, FFontDisabled{this};
  int FWidthDPIIndependent = 0;
  int FHeightDPIIndependent = 0;
};

}  // namespace lumora
