#pragma once
// TOrbLabel: the platform's label with a font kept at 96 DPI and the mask overlay.
#include "controls/control_common.h"
#include "platform/vcl/stdctrls.h"

namespace lumora {

class TOrbLabel : public vcl::TCustomLabel {
 public:
  explicit TOrbLabel(vcl::TComponent* AOwner);
  TFontDPIIndependent& FontDI() { return FFontNormal; }
  void SetFontDI(const TFontDPIIndependent& font);
  void SyncFontDI();
  void ChangeDPI(int DPIX, int DPIY);
  void SetAutoSizeWidthAndHeight(int NewWidth, int NewHeight);

 protected:
  void Paint() override;

 private:
  TFontDPIIndependent FFontNormal{this};
};

}  // namespace lumora
