#pragma once
// TOrbNotifier: the status line. A caption at the left and, while some work runs, a progress bar right of it
// made of consecutive sections: each section owns a share of the bar in percent, one at a time is current
// and runs from 0 to its maximum, so one job of several steps fills one bar from left to right. The same
// control can act as a track bar whose thumb the user drags (ontTrackBar).
//
// Use (one load of three steps, the counter passed through all of them):
//
//   int8_t section = 0;
//   notifier->SetupSection(section, 30);           // section 0 becomes current with 30 % (clears the caption)
//   notifier->SetSectionMaxValue(tiles);
//   for (...) notifier->IncSectionCurrentValue();
//   notifier->SetupSection(section, 70);           // section 1
//   ...
//   notifier->ClearProgress();                     // bar hidden
//   notifier->SetCaption("Done");
//
// Bar repaints caused by value changes are throttled to one per 100 ms of a monotonic clock (SetClock in
// tests); the caption is never throttled and a value that fills the bar is always drawn at once. A value
// set while the section's maximum is at most 0, a negative value, and any value while the bar has no width
// change nothing.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controls/dpi_control.h"
#include "platform/vcl/stdctrls.h"

namespace vcl {
class TTimer;
}

namespace lumora {

enum TOrbNotifierType { ontProgress, ontTrackBar };
enum TOrbNotifierSectionType { onstFixed, onstVariable };

struct TOrbNotifierSection {
  int8_t Index = 0;
  TOrbNotifierSectionType SectionType = onstFixed;
  int Percent = 100;
  int64_t CurrentValue = 0;
  int64_t MaxValue = 100;
  void Init() { *this = TOrbNotifierSection(); }
};

// Length in pixels of the bar for value in the current section (a bar barW pixels wide): the rounded shares
// of the finished sections plus the current section's part of its own share; a variable section counts as
// full. Exact rounding (halves to even) of the true quotient; 0 for a missing section or a maximum <= 0.
int64_t NotifierBarPosition(const std::vector<TOrbNotifierSection>& sections, int current, int64_t value, int barW);

using TNotifyEventProgressPos = std::function<void(vcl::TObject* Sender, int64_t PosValue)>;

class TOrbNotifier : public TDPIScaled<vcl::TCustomPanel> {
 public:
  explicit TOrbNotifier(vcl::TComponent* AOwner);
  ~TOrbNotifier() override;
  // Containers leave the notifier alone: the main window sizes it itself.
  const std::type_info& DPIClass() const override { return typeid(void); }

  // ---- Progress
  // Only while the bar is shown: no sections, bar hidden, the caption measured anew.
  void ClearProgress();
  // Section Index becomes current with share Percent, Index moves on; Percent <= 0 does nothing. The
  // counter is expected to run 0, 1, 2 ... (a jump is traced).
  void SetupSection(int8_t& Index, int Percent);
  // The same without the counter check, and with the section's maximum.
  void SetupSection(int8_t& Index, int Percent, int64_t MaxValue);
  // Section 0 becomes current with Percent and MaxValue (a one-section progress).
  void SetupSection(int Percent, int64_t MaxValue);
  // Section Index becomes current with share 0, maximum 0 and the given type; Index moves on.
  void SetupSection(int8_t& Index, TOrbNotifierSectionType SectionType);

  int SectionIndex() const { return FSectionIndex; }
  // Index 0 clears the caption; the sections grow to index + 1 as needed; below 0: no current section.
  void SetSectionIndex(int value);
  int SectionCount() const { return static_cast<int>(FSections.size()); }
  int SectionPercent() const;
  void SetSectionPercent(int value);
  TOrbNotifierSectionType SectionType() const;
  void SetSectionType(TOrbNotifierSectionType value);
  int64_t SectionMaxValue() const;
  void SetSectionMaxValue(int64_t value);
  int64_t SectionCurrentValue() const;
  void SetSectionCurrentValue(int64_t value);
  int64_t IncSectionCurrentValue();
  // Finished shares plus the current section's rounded part of its share, at most 100.
  int Percent() const;
  bool ShowProgress() const { return FShowProgress; }
  // The bar's current length in pixels.
  int CurrentPos() const { return FCurrentPos; }

  // ---- Caption: read with every "&&" as "&"; writing measures it (font: Font() with FontNormal's size).
  std::string Caption() const;
  void SetCaption(const std::string& text);
  TSimpleRect CaptionRect() const { return FCaptionOriRect; }
  // Where the bar starts (the caption's right edge) and how wide it is.
  int BarStart() const { return FCaptionOriRect.Left + FCaptionOriRect.Width; }
  int BarWidth() const;

  // ---- Look
  TOrbNotifierType NotifierType() const { return FNotifierType; }
  void SetNotifierType(TOrbNotifierType value) { FNotifierType = value; }
  vcl::TBitmap& Glyph() { return FGlyph; }
  void SetGlyph(const vcl::TGraphic& glyph) { FGlyph.Assign(glyph); }
  TGlyphStyle GlyphStyle() const { return FGlyphStyle; }
  void SetGlyphStyle(TGlyphStyle value) { FGlyphStyle = value; }
  // Skins by resource name (the variant for the current DPI where the variants are registered): the bar
  // (or the track bar's thumb), the bar's end cap (PNG), the empty track, the tick mark.
  std::string ResourceName_PROGRESSBMP, ResourceName_PROGRESSPNG, ResourceName_PROGRESSBack,
      ResourceName_PROGRESSBackPos;
  // Colour and size of the caption; its style is the control font's with FontNormal's added.
  TFontSimple FontNormal;
  void SetFontSize(int size) { FontNormal.Size = size; }
  void ChangeDPI(int DPIX, int DPIY) override;

  // Track bar: fired when a click or drag changes the value.
  TNotifyEventProgressPos OnProgressChange;

  // The clock of the paint throttle, in milliseconds (a monotonic clock unless a test sets another).
  void SetClock(std::function<int64_t()> clock) { FClock = std::move(clock); }

  void WMLButtonDown(vcl::TMouseMsg& m) override;
  void WMMouseMove(vcl::TMouseMsg& m) override;

 protected:
  void Paint() override;

 private:
  struct TSlices {
    int left = 0, right = 0;
  };
  bool HasSection() const { return FSectionIndex >= 0 && FSectionIndex < SectionCount(); }
  TOrbNotifierSection* Current() { return HasSection() ? &FSections[FSectionIndex] : nullptr; }
  const TOrbNotifierSection* Current() const { return HasSection() ? &FSections[FSectionIndex] : nullptr; }
  void ShowBar();
  int MinBarWidth();
  // Asks for the bar to be painted: at once when the last paint is older than 100 ms, else not now (the next
  // paint of the control shows the new length); a forced one (a full bar) then at the interval's end.
  void RequestBarPaint(bool force);
  void DeferBarPaint(unsigned milliseconds);
  void PaintBar(vcl::TCanvas& c);
  // x (client) of the track bar relative to the bar's start.
  int TrackX(int clientX) const { return clientX - BarStart(); }
  void SetTrackValue(int64_t value, int effectiveX);

  vcl::TBitmap FGlyph;
  TGlyphStyle FGlyphStyle = gsStretch;
  bool FShowProgress = false;
  int FSectionIndex = -1;
  std::vector<TOrbNotifierSection> FSections;
  int FCurrentPos = 0;
  std::string FNewCaption;
  TSimpleRect FCaptionOriRect;
  TOrbNotifierType FNotifierType = ontProgress;
  int PreMouseXPos = 0;
  int PreMouseXPosEffective = 0;
  bool FBarPainted = false;
  int64_t FLastProgressPaintTime = 0;
  std::function<int64_t()> FClock;
  vcl::TTimer* FDeferredBarPaint = nullptr;  // owned as a component of this control
};

}  // namespace lumora
