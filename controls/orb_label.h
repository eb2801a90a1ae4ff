#pragma once
// TOrbLabel: the platform's label with a font kept at 96 DPI and the mask overlay; it shows its text as
// stored ("&" is no shortcut mark).
#include "controls/dpi_control.h"
#include "platform/vcl/stdctrls.h"

namespace lumora {

class TOrbLabel : public TDPIScaled<vcl::TCustomLabel> {
 public:
  explicit TOrbLabel(vcl::TComponent* AOwner);
  const std::type_info& DPIClass() const override { return typeid(TOrbLabel); }
  // A container changes only the label's fonts, never its size.
  void ChangeOnParentDPI(int DPIX, int DPIY, double) override { ChangeDPI(DPIX, DPIY); }
  TFontDPIIndependent& FontDI() { return FFontNormal; }
  void SetFontDI(const TFontDPIIndependent& font);
  void SyncFontDI();
  void ChangeDPI(int DPIX, int DPIY) override;
  void SetAutoSizeWidthAndHeight(int NewWidth, int NewHeight);

 protected:
  void Paint() override;

 private:
  TFontDPIIndependent FFontNormal{this};
};

}  // namespace lumora
