#pragma once
// TOrbPanel, the skinned container of nearly every area of the main window, and TOrbScrollBox, the scroll box
// of the thumbnail, person and source-tree areas. Both follow the DPI protocol of control_common.h.
#include <memory>

#include "controls/control_common.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

namespace lumora {

// The lazy flags and the 96-DPI size shared by the containers.
class TDPIContainerState {
 public:
  int FPixelsPerInch = 0;
  int32_t FLanguageValue = 0;
  int FWidthDPIIndependent = 100;
  int FHeightDPIIndependent = 100;
  bool FAutosizeOnDPIChange = true;
  bool InitedControl = false;
  bool InitedLanguage() const;
  void SetInitedLanguage(bool value);
};

class TOrbPanel : public vcl::TCustomPanel, public TDPIContainerState {
 public:
  explicit TOrbPanel(vcl::TComponent* AOwner);
  ~TOrbPanel() override;

  // Width and height written directly keep the 96-DPI size in step.
  void SetWidth(int value) override;
  void SetHeight(int value) override;
  int WidthDPIIndependent() const { return FWidthDPIIndependent; }
  int HeightDPIIndependent() const { return FHeightDPIIndependent; }
  void SetWidthDPIIndependent(int value);
  void SetHeightDPIIndependent(int value);
  bool AutosizeOnDPIChange() const { return FAutosizeOnDPIChange; }
  void SetAutosizeOnDPIChange(bool value) { FAutosizeOnDPIChange = value; }

  bool InitedDPI() const;
  void SetInitedDPI(bool value);
  void SetInitedLanguage(bool value) { TDPIContainerState::SetInitedLanguage(value); }
  void ChangeDPI(int DPIX, int DPIY);
  void ChangeChildOnDPI(int DPIX, int DPIY, double DPIAdjust);

  vcl::TBitmap& Glyph();
  void SetGlyph(const vcl::TGraphic& picture);
  TGlyphStyle GlyphStyle() const { return FGlyphStyle; }
  void SetGlyphStyle(TGlyphStyle style) { FGlyphStyle = style; }
  TButtonStatus ButtonStatus() const { return FButtonStatus; }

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
  std::unique_ptr<vcl::TBitmap> FGlyph;
  TGlyphStyle FGlyphStyle = gsStretch;
  int BackupMouseXPos = 0;
  bool FPanelDragLock = false;
  TButtonStatus FButtonStatus = bsNormal;
};

class TOrbScrollBox : public vcl::TScrollBox, public TDPIContainerState {
 public:
  explicit TOrbScrollBox(vcl::TComponent* AOwner);

  void SetWidth(int value) override;
  void SetHeight(int value) override;
  int WidthDPIIndependent() const { return FWidthDPIIndependent; }
  int HeightDPIIndependent() const { return FHeightDPIIndependent; }
  void SetWidthDPIIndependent(int value);
  void SetHeightDPIIndependent(int value);
  bool AutosizeOnDPIChange() const { return FAutosizeOnDPIChange; }
  void SetAutosizeOnDPIChange(bool value) { FAutosizeOnDPIChange = value; }
  bool InitedDPI() const;
  void SetInitedDPI(bool value);
  void ChangeDPI(int DPIX, int DPIY);
  void ChangeChildOnDPI(int DPIX, int DPIY, double DPIAdjust);

  std::function<void(vcl::TObject* Sender, int ScrollPos)> OnVScroll;
  void WMVScroll(int position) override;
};

}  // namespace lumora
