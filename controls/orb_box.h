#pragma once
// TOrbBox: the check box and radio box: one frame of a six-frame strip (three pointer states, unselected and
// selected) and a single-line caption. Radio boxes group by GroupID among their siblings.
#include <string>

#include "controls/orb_control.h"

namespace lumora {

enum TOrbBoxType { TOrbCheckBox, TOrbRadioBox };

class TOrbBox : public TOrbControl {
 public:
  explicit TOrbBox(vcl::TComponent* AOwner);
  ~TOrbBox() override;
  const std::type_info& DPIClass() const override { return typeid(TOrbBox); }

  bool Select() const { return FSelect; }
  void SetSelect(bool value);
  const std::string& GetText() const { return FText; }
  void SetBoxText(const std::string& text);
  int GroupID() const { return FGroupID; }
  void SetGroupID(int id) { FGroupID = id; }
  TOrbBoxType BoxType() const { return FBoxType; }
  void SetBoxType(TOrbBoxType t) { FBoxType = t; }
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool value) { FAutoSize = value; }

  // The control font takes its size, style and colour; the other state fonts its size and style.
  void SetFontNormal(const TFontDPIIndependent& f) override;

 protected:
  void Paint() override;
  // The font of a state: the pressed state paints with FontNormal.
  const TFontDPIIndependent& StateFont(TButtonStatus status) const override;
  void Pressed() override;
  void DoubleClicked(const vcl::TMouseMsg&) override {}
  void DPIChanged() override { UpdateAutoWidth(); }

 private:
  void UpdateAutoWidth();
  std::string FText;
  bool FSelect = false;
  int FGroupID = 0;
  TOrbBoxType FBoxType = TOrbCheckBox;
  bool FAutoSize = false;
};

}  // namespace lumora
