#pragma once
// TButton5: the push button: a background resource, a skin strip with one row per state, a single-line text
// with a font per state and an optional SVG icon left of the text. A click needs the release near the button.
#include <string>

#include "controls/orb_control.h"

namespace lumora {

class TButton5 : public TOrbControl {
 public:
  explicit TButton5(vcl::TComponent* AOwner);
  ~TButton5() override;
  const std::type_info& DPIClass() const override { return typeid(TButton5); }

  // The text as stored, every "&" doubled.
  const std::string& GetText() const { return FText; }
  void SetButtonText(const std::string& text);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool value);
  vcl::TRect TextRectOri() const { return FTextRectOri; }

  void SetSVGIconRecord(const std::string& V1, const std::string& V2, const std::string& V3, const std::string& V4,
                        int V5, int V6, int V7, int V8);
  int32_t GetHashCode(bool KeepPositive) const;

  std::string ResourceName_Background;
  TSVGIconRecord SVGIconRecord;
  void* FData = nullptr;

 protected:
  void Paint() override;

 private:
  void MeasureText();
  void PaintGlyph(vcl::TCanvas& c);
  std::string FText;
  vcl::TRect FTextRectOri;
  bool FAutoSize = false;
};

}  // namespace lumora
