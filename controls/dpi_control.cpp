#include "controls/dpi_control.h"

#include "foundation/language_manager.h"

namespace lumora {

namespace {
// Marks a control as setting its own size for as long as it lives, also when a resize handler raises.
class TScalingScope {
 public:
  explicit TScalingScope(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
  ~TScalingScope() { flag_ = old_; }

 private:
  bool& flag_;
  bool old_;
};

int To96(int value) { return vcl::RoundHalfEven(value / DPIAdjust()); }
}  // namespace

void TDPIControl::SetSize(int width, int height) {
  TScalingScope scope(FScaling);
  FSelf->SetBounds(FSelf->Left(), FSelf->Top(), width, height);
}

void TDPIControl::SetWidthDPIIndependent(int value) {
  FWidthDPIIndependent = value;
  FWidthSource = dsWritten;
  SetSize(ScaleByDPI(value, DPIAdjust()), FSelf->Height());
}

void TDPIControl::SetHeightDPIIndependent(int value) {
  FHeightDPIIndependent = value;
  FHeightSource = dsWritten;
  SetSize(FSelf->Width(), ScaleByDPI(value, DPIAdjust()));
}

void TDPIControl::ScaleToDPI(double DPIAdjust) {
  SetSize(ScaleByDPI(FWidthDPIIndependent, DPIAdjust), ScaleByDPI(FHeightDPIIndependent, DPIAdjust));
}

void TDPIControl::ChangeOnParentDPI(int DPIX, int DPIY, double DPIAdjust) {
  ScaleToDPI(DPIAdjust);
  ChangeDPI(DPIX, DPIY);
}

void TDPIControl::NoteDirectSize(int width, int height) {
  if (FScaling) return;
  Note(width, FSelf->Width(), FWidthDPIIndependent, FWidthSource);
  Note(height, FSelf->Height(), FHeightDPIIndependent, FHeightSource);
}

void TDPIControl::Note(int value, int current, int& value96, TSource& source) {
  if (source == dsWritten) return;
  // A size merely passed on again (a move, or the other dimension of a width write) is not recorded
  // again: between a change of the factor and the container's next layout it would be read at the wrong
  // factor. A control that has no 96-DPI size at all takes the one it is placed with.
  if (value != current || (source == dsInitial && value96 == 0)) {
    value96 = To96(value);
    source = dsRecorded;
  }
}

void TDPIControl::StoreDirectWidth(int value) {
  if (FScaling) return;
  FWidthDPIIndependent = To96(value);
  FWidthSource = dsWritten;
}

void TDPIControl::StoreDirectHeight(int value) {
  if (FScaling) return;
  FHeightDPIIndependent = To96(value);
  FHeightSource = dsWritten;
}

bool TDPIContainer::InitedDPI() const { return FPixelsPerInch == MonitorDpiY(); }

void TDPIContainer::SetInitedDPI(bool value) {
  const int dpi = MonitorDpiY();
  if (value) FPixelsPerInch = dpi;
  ChangeChildOnDPI(dpi, dpi, DPIAdjust());
}

bool TDPIContainer::InitedLanguage() const {
  return FLanguageValue >= TLanguageManager::GetInstance()->LanguageValue();
}

void TDPIContainer::SetInitedLanguage(bool value) {
  const int32_t current = TLanguageManager::GetInstance()->LanguageValue();
  FLanguageValue = value ? current : current - 1;
}

void ChangeChildrenOnDPI(vcl::TWinControl* container, int DPIX, int DPIY, double DPIAdjust) {
  for (int i = 0; i < container->ControlCount(); ++i) {
    vcl::TControl* child = container->Controls(i);
    auto* dpi = dynamic_cast<TDPIControl*>(child);
    if (dpi && typeid(*child) == dpi->DPIClass()) dpi->ChangeOnParentDPI(DPIX, DPIY, DPIAdjust);
  }
}

void SetFontDPI(vcl::TFont& font, vcl::TFont& canvasFont, int DPIY, int size) {
  font.PixelsPerInch = DPIY;
  font.Size = size;
  canvasFont.PixelsPerInch = DPIY;
  canvasFont.Size = size;
}

}  // namespace lumora
