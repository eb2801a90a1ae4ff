#pragma once
// TOrbRunImagesPanel: an illustrated step-by-step guide shown as a timed slide show. Numbered steps, each a
// sequence of pictures shown for their own time, with captions or small SVG icons above the picture, a
// play/pause button below it, "<" and ">" beside it and a row of step dots (radio boxes) at the bottom.
//
//   auto* guide = new TOrbRunImagesPanel(owner);
//   guide->SetParent(page);
//   guide->SetWidthDPIIndependent(660); guide->SetHeightDPIIndependent(560);
//   guide->AddControls();
//   guide->AddImage(1, 1, 2000, dir + "a.png", dir + "a_15x.png", "Step 1: ...", vcl::fsBold, grey, nullptr);
//   guide->AddImage(1, 2, 3000, dir + "b.png", dir + "b_15x.png", "", 0, 0, nullptr);
//   guide->AddImage(2, 1, 500, ...);
//   guide->StartRun();                                   // plays through the steps, wrapping to step 1
//   ...
//   guide->StopRun();                                    // stops and drops the steps
//
// The pictures change on the common controller's named timer "TIMER_TOrbRunImagesPanel<hash>_ImageTimer",
// which stops with the panel. Adding picture 1 of step 1 starts the guide afresh: the earlier steps and
// their dots are freed.
#include <map>
#include <string>
#include <vector>

#include "controls/button5.h"
#include "controls/control_timer.h"
#include "controls/dpi_control.h"
#include "controls/orb_box.h"
#include "controls/orb_image.h"
#include "platform/vcl/stdctrls.h"

namespace lumora {

enum TRunImagesImageRecordElementType { rirtText, rirtSVG };

// One caption (rirtText, Value = the text) or icon (rirtSVG, Value = the SVG file name) above a picture.
struct TRunImagesImageRecordElement {
  TFontSimple Font;
  vcl::TNotifyEvent OnClick;
  std::string Value;
  TRunImagesImageRecordElementType ElementType = rirtText;
  // Size 10, colour 9145227, bold, no click, empty, text.
  void Init();
};

struct TRunImagesImageRecord {
  std::string ImagePath;
  std::string ImagePath15x;  // shown at DPI factors of 1.5 and more when the file exists
  int TimerInterval = 0;     // ms
  std::vector<TRunImagesImageRecordElement> Elements;
  void Init() { *this = TRunImagesImageRecord(); }
  void AddDisplayText(const std::string& text, vcl::TColor color, vcl::TNotifyEvent click, vcl::TFontStyles styles);
  void AddDisplaySVG(const std::string& name, vcl::TNotifyEvent click);
};

struct TRunImagesStepRecord {
  std::vector<TRunImagesImageRecord> Images;
  // The step's dot, a child of the panel; freed by UnInit.
  TOrbBox* RadioBox = nullptr;
  void Init(int StepIndex, vcl::TWinControl* Parent, vcl::TNotifyEvent ClickEvent);
  // Sizes the dot (3 x the width of the "stepdot" picture at 96 DPI) and gives it the picture of the
  // current DPI's variant as its glyph.
  void UpdateRadioBox();
  void UnInit();
};

class TOrbRunImagesPanel : public TDPIScaled<vcl::TCustomPanel>, public TDPIContainer {
 public:
  explicit TOrbRunImagesPanel(vcl::TComponent* AOwner);
  ~TOrbRunImagesPanel() override;
  const std::type_info& DPIClass() const override { return typeid(TOrbRunImagesPanel); }

  // Creates the picture, the three buttons and the overlay list (once).
  void AddControls();
  void AddImage(int StepIndex, int ImageIndex, int TimerInterval, const std::string& ImagePath,
                const std::string& ImagePath15x, const std::string& DisplayText, vcl::TFontStyles FontStyle,
                vcl::TColor TextColor, vcl::TNotifyEvent TextOnClick);
  // Append to an existing picture of an existing step; otherwise nothing.
  void AddImageDisplayText(int StepIndex, int ImageIndex, const std::string& DisplayText, vcl::TFontStyles FontStyle,
                           vcl::TColor TextColor, vcl::TNotifyEvent TextOnClick);
  void AddImageDisplaySVG(int StepIndex, int ImageIndex, const std::string& SVG, vcl::TNotifyEvent TextOnClick);

  // Choosing pictures: each stops the timer and, on success, copies the picture, moves the image index on
  // and starts the timer with the picture's interval.
  bool GetNextImage(TRunImagesImageRecord& ImageRecord);
  bool GetNextStep(TRunImagesImageRecord& ImageRecord);
  bool GetPreStep(TRunImagesImageRecord& ImageRecord);
  bool GetStep(int StepIndex, TRunImagesImageRecord& ImageRecord);

  void StartRun();
  void StopRun();
  // What the buttons, the dots and the timer do.
  void PlayPauseClick();
  void BackwardClick();
  void ForwardClick();
  void DotClick(vcl::TObject* Sender);
  void TimerTick();

  void ChangeDPI(int DPIX, int DPIY) override;
  void ChangeChildOnDPI(int DPIX, int DPIY, double DPIAdjust) override;
  void ChangeOnParentDPI(int DPIX, int DPIY, double DPIAdjust) override;

  bool IsPlaying() const { return FIsPlayOrPause; }
  int CurrentStepIndex() const { return FCurrentStepIndex; }
  int CurrentImageIndex() const { return FCurrentImageIndex; }
  int TimeLoopMode() const { return FTimeLoopMode; }
  int StepCount() const { return static_cast<int>(FStepsDictionary.size()); }
  const TRunImagesStepRecord* Step(int StepIndex) const;
  int32_t GetHashCode() const;
  const TControlTimer& Timer() const { return FTimer; }

  TOrbImage* FImage = nullptr;
  // The overlay controls of the current picture, by element position.
  std::vector<vcl::TControl*> FControls;
  TButton5* FButtonPlay = nullptr;
  TButton5* FButtonBackward = nullptr;
  TButton5* FButtonForward = nullptr;
  int PanelType = -1;

 protected:
  void Paint() override;
  void Resize() override;

 private:
  TRunImagesStepRecord* FindStep(int StepIndex);
  bool Take(TRunImagesImageRecord& ImageRecord);
  // Shows a picture with its overlay; nothing changes when neither of its files loads.
  void ShowImage(const TRunImagesImageRecord& ImageRecord);
  void ShowChosen(bool chosen, const TRunImagesImageRecord& ImageRecord);
  void FreeOverlay();
  void LayoutControls();
  void UpdatePlayGlyph();
  void PlaceDots();
  void RemoveAllSteps();

  bool FIsPlayOrPause = false;
  int FCurrentStepIndex = 1;
  int FCurrentImageIndex = 1;
  int FTimeLoopMode = 1;
  std::map<int, TRunImagesStepRecord> FStepsDictionary;
  TControlTimer FTimer;
};

}  // namespace lumora
