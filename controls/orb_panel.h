#pragma once
// TOrbPanel, the skinned container of nearly every area of the main window, and TOrbScrollBox, the scroll box
// of the thumbnail, person and source-tree areas. Both follow the DPI protocol of control_common.h.
#include <memory>

#include "controls/dpi_control.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

namespace lumora {

class TOrbPanel : public TDPIScaled<vcl::TCustomPanel>, public TDPIContainer {
 public:
  explicit TOrbPanel(vcl::TComponent* AOwner);
  ~TOrbPanel() override;
  const std::type_info& DPIClass() const override { return typeid(TOrbPanel); }

  // Width and height written directly keep the 96-DPI size in step.
  void SetWidth(int value) override;
  void SetHeight(int value) override;

  void ChangeDPI(int DPIX, int DPIY) override;
  void ChangeChildOnDPI(int DPIX, int DPIY, double DPIAdjust) override;
  // Scaled only with AutosizeOnDPIChange; then the fonts and the children.
  void ChangeOnParentDPI(int DPIX, int DPIY, double DPIAdjust) override;

  vcl::TBitmap& Glyph();
  void SetGlyph(const vcl::TGraphic& picture);
  TGlyphStyle GlyphStyle() const { return FGlyphStyle; }
  void SetGlyphStyle(TGlyphStyle style) { FGlyphStyle = style; }
  TButtonStatus ButtonStatus() const { return FButtonStatus; }
  // Only a shown caption follows the pointer (its state fonts): a panel without one looks the same hovered.
  bool CaptionShown() const { return ShowCaption && !Caption().empty(); }

  void SetPanelVisible(bool value);
  void SetFontSize(int size);
  // Shows the panel alone in a borderless modal window over its form; returns when HideModel closes it.
  void ShowModel();
  void HideModel();

  TFontSimple FontNormal, FontDown, FontMouseEnter;
  bool AutoSizeOnText = false;
  bool HideForOtherPanel = false;
  void* FData = nullptr;
  vcl::TNotifyEvent OnVisibleChange, OnDragLeft, OnDragRight;

  void WMLButtonDown(vcl::TMouseMsg& m) override;
  void WMLButtonUp(vcl::TMouseMsg& m) override;
  void WMLButtonDblClk(vcl::TMouseMsg& m) override;
  void WMMouseMove(vcl::TMouseMsg& m) override;
  void CMMouseEnter() override;
  void CMMouseLeave() override;

 protected:
  void Paint() override;
  void CMTextChanged() override;

 private:
  // The caption font of a state: the font given with the state font's size (when set), style and colour.
  void ApplyCaptionFont(vcl::TFont& font, TButtonStatus status) const;
  std::unique_ptr<vcl::TBitmap> FGlyph;
  TGlyphStyle FGlyphStyle = gsStretch;
  int BackupMouseXPos = 0;
  bool FPanelDragLock = false;
  TButtonStatus FButtonStatus = bsNormal;
};

class TOrbScrollBox : public TDPIScaled<vcl::TScrollBox>, public TDPIContainer {
 public:
  explicit TOrbScrollBox(vcl::TComponent* AOwner);
  const std::type_info& DPIClass() const override { return typeid(TOrbScrollBox); }

  void SetWidth(int value) override;
  void SetHeight(int value) override;
  // The scroll box only takes the new DPI for its font.
  void ChangeDPI(int DPIX, int DPIY) override;
  void ChangeChildOnDPI(int DPIX, int DPIY, double DPIAdjust) override;
  // Scaled only with AutosizeOnDPIChange; then the fonts and the children.
  void ChangeOnParentDPI(int DPIX, int DPIY, double DPIAdjust) override;

  std::function<void(vcl::TObject* Sender, int ScrollPos)> OnVScroll;
  void WMVScroll(int position) override;
};

}  // namespace lumora
