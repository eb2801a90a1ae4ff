#pragma once
// The text controls with colours and a one-pixel border of their own: TOrbCustomEdit, TOrbSafeEdit (the
// password edit, its single line centred vertically when it gets a parent) and TOrbMemo.
#include "controls/dpi_control.h"
#include "platform/vcl/stdctrls.h"

namespace lumora {

class TOrbCustomEdit : public vcl::TCustomEdit {
 public:
  explicit TOrbCustomEdit(vcl::TComponent* AOwner, bool multiLine = false);
  vcl::TColor BackColor() const { return FBackColor; }
  void SetBackColor(vcl::TColor c);
  vcl::TColor BorderColor() const { return FBorderColor; }
  void SetBorderColor(vcl::TColor c);
  vcl::TColor DisabledColor() const { return FDisabledColor; }
  void SetDisabledColor(vcl::TColor c);
  vcl::TColor MouseOverColor() const { return FMouseOverColor; }
  void SetMouseOverColor(vcl::TColor c) { FMouseOverColor = c; }
  bool IsEntered() const { return FIsEntered; }

  void DoEnter() override;
  void CMEnabledChanged() override;
  void CMMouseLeave() override {}

 protected:
  void Paint() override;
  bool FIsEntered = false;

 private:
  vcl::TColor FBackColor = vcl::clWhite;
  vcl::TColor FBorderColor = vcl::clGray;
  vcl::TColor FDisabledColor = vcl::clBtnFace;
  vcl::TColor FMouseOverColor = vcl::clWhite;
};

class TOrbSafeEdit : public TDPIScaled<TOrbCustomEdit> {
 public:
  explicit TOrbSafeEdit(vcl::TComponent* AOwner);
  const std::type_info& DPIClass() const override { return typeid(TOrbSafeEdit); }
  TFontDPIIndependent& FontNormal() { return FFontNormal; }
  void SetFontNormal(const TFontDPIIndependent& f);
  // The fonts take the DPI and, once parented, the line is centred again for the size and font.
  void ChangeDPI(int DPIX, int DPIY) override;
  void SetParent(vcl::TWinControl* parent) override;
  bool Ctl3D = false;

 protected:
  void Paint() override;

 private:
  // The single line vertically centred: the formatting rectangle starts at
  // (height - text height - margin) div 2, the margin 8 with Ctl3D and 6 without.
  void CentreLine();
  TFontDPIIndependent FFontNormal{this};
};

class TOrbMemo : public vcl::TCustomEdit {
 public:
  explicit TOrbMemo(vcl::TComponent* AOwner);
  vcl::TColor ColorMouseOver() const { return FColorMouseOver; }
  void SetColorMouseOver(vcl::TColor c) {
    FColorMouseOver = c;
    Invalidate();
  }
  vcl::TColor ColorMouseLeave() const { return FColorMouseLeave; }
  void SetColorMouseLeave(vcl::TColor c) {
    FColorMouseLeave = c;
    Invalidate();
  }
  vcl::TColor ColorDisabled() const { return FColorDisabled; }
  void SetColorDisabled(vcl::TColor c) {
    FColorDisabled = c;
    Invalidate();
  }
  vcl::TColor ColorBorder() const { return FColorBorder; }
  void SetColorBorder(vcl::TColor c) {
    FColorBorder = c;
    Invalidate();
  }
  bool IsEntered() const { return FIsEntered; }
  bool Ctl3D = false;

  void DoEnter() override;
  void DoExit() override;
  void CMMouseEnter() override;
  void CMMouseLeave() override;
  void CMEnabledChanged() override;

 protected:
  void Paint() override;

 private:
  bool FIsEntered = false;
  vcl::TColor FColorMouseOver = vcl::clWhite;
  vcl::TColor FColorMouseLeave = vcl::clWhite;
  vcl::TColor FColorDisabled = vcl::clGray;
  vcl::TColor FColorBorder = vcl::clGray;
};

}  // namespace lumora
