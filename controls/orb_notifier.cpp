/*
 * Draws a status line: a measured caption at the left and, to its right, either a progress bar
 * split into sections or a track bar the user can drag. Each section in FSections owns a percent
 * of the bar. The setup calls make one section current, and SetSectionCurrentValue turns its value
 * into a pixel length through NotifierBarPosition and then calls RequestBarPaint. RequestBarPaint
 * throttles repaints by a clock and, when a full bar arrives too soon, defers its paint with a
 * timer. SetCaption measures the text, which fixes where the bar starts. Mouse messages map a
 * click or drag back to a value and fire OnProgressChange.
 */
#include "controls/orb_notifier.h"

#include <algorithm>
#include <chrono>

#include "foundation/common_controller.h"
#include "foundation/debug_log.h"
#include "foundation/gui/resources.h"
#include "platform/vcl/timers.h"

namespace lumora {

namespace {
// Minimum gap between two throttled bar paints, and the base of the deferral delay in
// RequestBarPaint.
constexpr int64_t kThrottleMs = 100;

// n / d rounded to the nearest integer, halves to even (d > 0), without going through floating point.
int64_t RoundRatio(__int128 n, __int128 d) {
  // C++ division truncates toward zero, so r has the sign of n. Examples: (5, 2) gives q 2 and r
  // 1, a half with q even, so 2; (7, 2) rounds the half up to the even 4; (-5, 2) gives r -1 and
  // stays at -2.
  __int128 q = n / d, r = n % d;
  if (r < 0) {
    r = -r;
    if (2 * r > d || (2 * r == d && (q & 1))) --q;
  } else if (2 * r > d || (2 * r == d && (q & 1))) {
    ++q;
  }
  return static_cast<int64_t>(q);
}

int64_t FloorRatio(__int128 n, __int128 d) {
  __int128 q = n / d;
  // Truncation already floors a positive quotient; a negative inexact one moves down: -7 / 2 gives
  // -3, then -4.
  if (n % d != 0 && n < 0) --q;
  return static_cast<int64_t>(q);
}

int64_t CeilRatio(__int128 n, __int128 d) {
  __int128 q = n / d;
  // 7 / 2 gives 3, then 4; -7 / 2 gives -3, which is already the ceiling.
  if (n % d != 0 && n > 0) ++q;
  return static_cast<int64_t>(q);
}

int64_t MonotonicMs() {
  using namespace std::chrono;
  // The steady clock never goes back, so the throttle's time differences are never negative.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string UndoubleAmpersands(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    // Each character is copied, and an '&' directly after an '&' is skipped: "a&&&&b" becomes
    // "a&&b", and a lone "&" stays.
    if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') ++i;
  }
  return out;
}

// An empty name yields null without a lookup; the painting code treats null as no skin and skips
// that piece.
vcl::TBitmap* Skin(const std::string& name) { return name.empty() ? nullptr : GetResourceBMP(name, isptApp); }

// The PNG skin in the variant for the current DPI when variants of it are registered, else by its name.
vcl::TPngImage* SkinPNG(const std::string& name) {
  if (name.empty()) return nullptr;
  const auto* configs = TCommonController::GetInstance()->ResourceConfigs();
  // Only a name registered in the resource configs is looked up in its DPI variant; the configs
  // may be null.
  const bool scaled = configs && configs->count(name);
  return FindResourcePNG(scaled ? GetResourceNameBaseOnDPI(name, isptApp) : name);
}
}  // namespace

int64_t NotifierBarPosition(const std::vector<TOrbNotifierSection>& sections, int current, int64_t value, int barW) {
  // An index outside the sections yields 0.
  if (current < 0 || current >= static_cast<int>(sections.size())) return 0;
  const TOrbNotifierSection& s = sections[current];
  int64_t sum = 0;
  // Each finished share is rounded to pixels on its own before summing. Example: barW 185 with
  // shares 30 and 70: 185 * 30 / 100 = 55.5 rounds to 56.
  for (int i = 0; i < current; ++i) sum += RoundRatio(static_cast<__int128>(barW) * sections[i].Percent, 100);
  // A variable section counts as its whole share, whatever the value.
  if (s.SectionType == onstVariable) return sum + RoundRatio(static_cast<__int128>(barW) * s.Percent, 100);
  if (s.MaxValue <= 0) return 0;
  // Continuing the example: the current share 70 %, maximum 10, value 4: 185 * 4 * 70 / 1000 =
  // 51.8 rounds to 52, so the bar is 56 + 52 = 108 px.
  return sum + RoundRatio(static_cast<__int128>(barW) * value * s.Percent, static_cast<__int128>(s.MaxValue) * 100);
}

TOrbNotifier::TOrbNotifier(vcl::TComponent* AOwner) : TDPIScaled<vcl::TCustomPanel>(AOwner) {
  DoubleBuffered = true;
  BevelOuter = vcl::bvNone;
  ShowCaption = false;
  Font().Name = "Arial";
  Font().PixelsPerInch = MonitorDpiY();
  Font().Size = 9;
  Canvas().Font = Font();
  // The throttle uses the monotonic clock until SetClock replaces it.
  FClock = MonotonicMs;
  SetCreationSize(185, 41);
}

TOrbNotifier::~TOrbNotifier() = default;

// ---- Sections --------------------------------------------------------------------------------------------
void TOrbNotifier::ShowBar() {
  // Already shown: no repaint.
  if (FShowProgress) return;
  FShowProgress = true;
  Repaint();
}

void TOrbNotifier::ClearProgress() {
  // Setting the current caption again re-measures it now that the bar is hidden.
  if (!FShowProgress) return;
  FSectionIndex = -1;
  FCurrentPos = 0;
  FSections.clear();
  FShowProgress = false;
  SetCaption(FNewCaption);
  Repaint();
}

void TOrbNotifier::SetupSection(int8_t& Index, int Percent) {
  if (Percent <= 0) return;
  // A counter out of step is only logged; the section is still set up at the given index.
  if (Index != FSectionIndex + 1) DebugLog("TOrbNotifier.SetupSection Error 1");
  SetSectionIndex(Index);
  SetSectionPercent(Percent);
  ++Index;
  ShowBar();
}

void TOrbNotifier::SetupSection(int8_t& Index, int Percent, int64_t MaxValue) {
  if (Percent <= 0) return;
  SetSectionIndex(Index);
  SetSectionPercent(Percent);
  SetSectionMaxValue(MaxValue);
  ++Index;
  ShowBar();
}

void TOrbNotifier::SetupSection(int Percent, int64_t MaxValue) {
  if (Percent <= 0) return;
  SetSectionIndex(0);
  SetSectionPercent(Percent);
  SetSectionMaxValue(MaxValue);
  ShowBar();
}

void TOrbNotifier::SetupSection(int8_t& Index, TOrbNotifierSectionType SectionType) {
  SetSectionIndex(Index);
  // With share 0 and maximum 0, values set for this section are ignored, and the bar stays at the
  // end of the earlier sections.
  SetSectionPercent(0);
  SetSectionMaxValue(0);
  SetSectionType(SectionType);
  ++Index;
  ShowBar();
}

void TOrbNotifier::SetSectionIndex(int value) {
  FSectionIndex = value;
  // A caption that is empty already needs no clearing: a copy starts a section for every file, and a
  // repaint of the bar and what lies beneath it for each cost more than copying a small file.
  if (value == 0 && !FNewCaption.empty()) SetCaption("");
  // Growing appends default sections (100 %, maximum 100); the vector never shrinks here, only
  // ClearProgress empties it.
  if (value >= 0 && value >= SectionCount()) FSections.resize(value + 1);
}

int TOrbNotifier::SectionPercent() const {
  if (const TOrbNotifierSection* s = Current()) return s->Percent;
  DebugLog("GetSectionPercent FSectionIndex Error");
  return 0;
}

void TOrbNotifier::SetSectionPercent(int value) {
  if (TOrbNotifierSection* s = Current()) s->Percent = value;
}

TOrbNotifierSectionType TOrbNotifier::SectionType() const {
  const TOrbNotifierSection* s = Current();
  return s ? s->SectionType : onstFixed;
}

void TOrbNotifier::SetSectionType(TOrbNotifierSectionType value) {
  if (TOrbNotifierSection* s = Current()) s->SectionType = value;
}

int64_t TOrbNotifier::SectionMaxValue() const {
  const TOrbNotifierSection* s = Current();
  return s ? s->MaxValue : 0;
}

void TOrbNotifier::SetSectionMaxValue(int64_t value) {
  // Unlike the other section setters, this one grows the sections itself rather than ignoring an
  // index past the end.
  if (FSectionIndex < 0) {
    DebugLog("SetSectionMaxValue FSectionIndex Error: " + std::to_string(FSectionIndex), dlError);
    return;
  }
  if (FSectionIndex >= SectionCount()) FSections.resize(FSectionIndex + 1);
  FSections[FSectionIndex].MaxValue = value;
  // Setting a maximum also shows the bar.
  ShowBar();
}

int64_t TOrbNotifier::SectionCurrentValue() const {
  const TOrbNotifierSection* s = Current();
  return s ? s->CurrentValue : 0;
}

// The width right of the caption, minus a right margin equal to the caption's left margin.
int TOrbNotifier::BarWidth() const { return Width() - BarStart() - FCaptionOriRect.Left; }

int TOrbNotifier::MinBarWidth() {
  TCommonController* c = TCommonController::GetInstance();
  const std::string key = "TOrbNotifier_" + Name() + "_MinWidth";
  // The bar skin's width is cached per control name in the controller's additional info; -1 is the
  // "not stored" default.
  const int32_t stored = c->GetAdditionalInfo(key, int32_t(-1));
  if (stored >= 0) return stored;
  vcl::TBitmap* bar = Skin(ResourceName_PROGRESSBMP);
  if (!bar) return 0;  // measured once the skin is there
  c->SetAdditionalInfo(key, int32_t(bar->Width()));
  return bar->Width();
}

void TOrbNotifier::SetSectionCurrentValue(int64_t value) {
  TOrbNotifierSection* s = Current();
  if (!s) {
    DebugLog("SetSectionCurrentValue FSectionIndex Error");
    return;
  }
  const int barW = BarWidth();
  // On these early returns the value is not stored either.
  if (s->MaxValue <= 0 || value < 0 || barW <= 0) return;
  int64_t pos = std::min<int64_t>(NotifierBarPosition(FSections, FSectionIndex, value, barW), barW);
  // Clamped to the bar's width, then raised to at least the bar skin's width, so even value 0
  // shows a bar that long.
  pos = std::max<int64_t>(pos, MinBarWidth());
  s->CurrentValue = value;
  // The value is stored first; an unchanged pixel length needs no paint.
  if (pos == FCurrentPos) return;
  FCurrentPos = static_cast<int>(pos);
  // Reaching the full width forces the paint even inside the throttle interval.
  RequestBarPaint(pos >= barW);
}

int64_t TOrbNotifier::IncSectionCurrentValue() {
  // Returns the stored value, which stays the same when SetSectionCurrentValue ignores the new
  // one.
  SetSectionCurrentValue(SectionCurrentValue() + 1);
  return SectionCurrentValue();
}

int TOrbNotifier::Percent() const {
  const TOrbNotifierSection* s = Current();
  if (!s) {
    DebugLog("Percent FSectionIndex Error");
    return 0;
  }
  if (s->MaxValue <= 0) {
    DebugLog("Percent MaxValue Error");
    return 0;
  }
  int64_t sum = 0;
  for (int i = 0; i < FSectionIndex; ++i) sum += FSections[i].Percent;
  // Example: shares 30 and 70, value 4 of 10 in the second: 30 + 4 * 70 / 10 = 58.
  sum += RoundRatio(static_cast<__int128>(s->CurrentValue) * s->Percent, s->MaxValue);
  return static_cast<int>(std::min<int64_t>(sum, 100));
}

// ---- Caption ---------------------------------------------------------------------------------------------
std::string TOrbNotifier::Caption() const { return UndoubleAmpersands(FNewCaption); }

void TOrbNotifier::SetCaption(const std::string& text) {
  // Reset first; an empty caption is not measured.
  FCaptionOriRect.Init();
  FNewCaption = text;
  if (!text.empty()) {
    const int d = MonitorDpiY();
    vcl::TCanvas& c = Canvas();
    c.Font = Font();
    c.Font.PixelsPerInch = d;
    if (FontNormal.Size > 0) c.Font.Size = FontNormal.Size;
    c.Font.Style |= FontNormal.Style;
    vcl::TRect r{0, 0, 0, Height()};
    // DT_CALCRECT only measures, widening r to the text; nothing is drawn.
    c.DrawText(text, r, vcl::DT_CALCRECT | vcl::DT_SINGLELINE | vcl::DT_VCENTER | vcl::DT_CENTER | vcl::DT_NOPREFIX);
    // A left margin of 4 px at 96 DPI, scaled: at 144 DPI it is 6.
    const int m = vcl::RoundHalfEven(d * 4 / 96.0);
    FCaptionOriRect = {m, 0, r.Width() + m, Height()};
  }
  Repaint();
}

void TOrbNotifier::ChangeDPI(int, int DPIY) {
  // The size falls back to the control font's when FontNormal has none.
  SetFontDPI(Font(), Canvas().Font, DPIY, FontNormal.Size > 0 ? FontNormal.Size : Font().Size);
  Invalidate();
}

// ---- Painting --------------------------------------------------------------------------------------------
void TOrbNotifier::RequestBarPaint(bool force) {
  if (!FShowProgress) return;
  // Only the progress type is throttled; a track bar repaints on every change, so the thumb
  // follows the mouse.
  if (FNotifierType == ontProgress) {
    const int64_t now = FClock ? FClock() : MonotonicMs();
    // FBarPainted false lets the first paint through at once. Example of the deferral: last paint
    // at 1000, now 1040: a delay of 100 - 40 + 1 = 61 ms lands just past the interval.
    if (FBarPainted && now - FLastProgressPaintTime <= kThrottleMs) {
      // A full bar is always shown, but one that comes within the interval is painted at its end: a copy of
      // many small files fills the bar for every file, and a paint for each cost more than the copy.
      if (force) DeferBarPaint(static_cast<unsigned>(kThrottleMs - (now - FLastProgressPaintTime) + 1));
      return;
    }
    FBarPainted = true;
    FLastProgressPaintTime = now;
  }
  Repaint();
}

void TOrbNotifier::DeferBarPaint(unsigned milliseconds) {
  if (!FDeferredBarPaint) {
    FDeferredBarPaint = new vcl::TTimer(this, false);
    // The timer fires once: it disables itself and skips the paint if the bar was hidden in the
    // meantime.
    FDeferredBarPaint->OnTimer = [this](vcl::TObject*) {
      FDeferredBarPaint->SetEnabled(false);
      if (!FShowProgress) return;
      FBarPainted = true;
      // Restarts the throttle interval as an immediate paint would.
      FLastProgressPaintTime = FClock ? FClock() : MonotonicMs();
      Repaint();
    };
  }
  if (FDeferredBarPaint->Enabled()) return;  // one is on its way already
  FDeferredBarPaint->SetInterval(milliseconds);
  FDeferredBarPaint->SetEnabled(true);
}

void TOrbNotifier::Paint() {
  vcl::TCanvas& c = Canvas();
  const vcl::TRect client = ClientRect();
  if (!FGlyph.Empty()) {
    const vcl::TRect whole{0, 0, FGlyph.Width(), FGlyph.Height()};
    // A style other than these two draws no background glyph.
    if (FGlyphStyle == gsStretch)
      c.StretchBlt(client, FGlyph.Image(), whole);
    else if (FGlyphStyle == gsSplit)
      DrawNineSlice(c, FGlyph.Image(), whole, client);
  }
  c.Brush.Style = vcl::bsClear;
  c.Font = Font();
  if (FontNormal.Size > 0) c.Font.Size = FontNormal.Size;
  c.Font.Color = FontNormal.Color;
  c.Font.Style |= FontNormal.Style;
  unsigned flags = vcl::DT_NOPREFIX;
  // Left alignment adds no flag.
  flags |= Alignment == vcl::taCenter ? vcl::DT_CENTER : Alignment == vcl::taRightJustify ? vcl::DT_RIGHT : 0;
  if (VerticalAlignment == vcl::taVerticalCenter)
    flags |= vcl::DT_VCENTER | vcl::DT_SINGLELINE;
  else if (VerticalAlignment == vcl::taAlignBottom)
    flags |= vcl::DT_BOTTOM;
  // As high as the control now: a caption measured before the control had its height still shows.
  vcl::TRect r{FCaptionOriRect.Left, 0, BarStart(), Height()};
  if (!FShowProgress) {
    // Without a bar, the caption moves right by half the width beyond it, which roughly centres it
    // in the control.
    const int shift = vcl::RoundHalfEven((Width() - BarStart()) / 2.0);
    r.Left += shift;
    r.Right += shift;
  }
  if (!FNewCaption.empty()) c.DrawText(FNewCaption, r, flags);
  if (FShowProgress) PaintBar(c);
  PaintMaskOverlay(c, *this);
}

void TOrbNotifier::PaintBar(vcl::TCanvas& c) {
  const int barStart = BarStart(), barW = BarWidth(), H = Height();
  // No room right of the caption: nothing is drawn.
  if (barW <= 0) return;
  c.StretchMode = vcl::smColorOnColor;
  auto blt = [&c](const QImage& img, int x, int y, int w, int h, int sx, int sw) {
    // A zero or negative size skips the blit, as when the track is narrower than its end pieces.
    if (w > 0 && sw > 0) c.StretchBlt({x, y, x + w, y + h}, img, {sx, 0, sx + sw, h});
  };
  // The empty track: left half, a stretched 1-px middle column, right half.
  if (vcl::TBitmap* back = Skin(ResourceName_PROGRESSBack)) {
    // Example: a skin 11 px wide gives a left piece of 5, one stretched middle column at 5, and a
    // right piece of 5 from column 6.
    const int w = back->Width(), h = back->Height(), lw = w / 2, rw = w - lw - 1, top = (H - h) / 2;
    const QImage& img = back->Image();
    blt(img, barStart, top, lw, h, 0, lw);
    blt(img, barStart + lw, top, barW - lw - rw, h, lw, 1);
    blt(img, barStart + barW - rw, top, rw, h, lw + 1, rw);
  }
  const TOrbNotifierSection* s = Current();
  // Tick marks at the values 1 .. max - 1; never more ticks than the track has pixels.
  vcl::TBitmap* tick = Skin(ResourceName_PROGRESSBackPos);
  // Ticks are drawn only when every value step gets at least a pixel.
  if (tick && s && s->MaxValue > 1 && s->MaxValue <= barW) {
    const int t = tick->Width();
    for (int64_t k = 1; k < s->MaxValue; ++k) {
      // Tick k is centred on barW * k / max. Example: max 4, barW 100, a tick 5 wide: x = 25, 50,
      // 75 minus 2, since 2.5 rounds to the even 2.
      const int x = barStart + static_cast<int>(RoundRatio(static_cast<__int128>(barW) * k, s->MaxValue)) -
                    vcl::RoundHalfEven(t / 2.0);
      c.Draw(x, (H - tick->Height()) / 2, *tick);
    }
  }
  vcl::TBitmap* bar = Skin(ResourceName_PROGRESSBMP);
  if (!bar) return;
  const int w2 = bar->Width(), h2 = bar->Height(), top = (H - h2) / 2;
  const int lw = vcl::RoundHalfEven(w2 / 2.0), rw = w2 - lw - 1;
  // A bar shorter than its skin is drawn at the skin's width with the skin's own right end; a
  // longer bar ends in the PNG cap.
  const bool small = FCurrentPos < w2;
  const int pos = small ? w2 : FCurrentPos;
  if (FNotifierType == ontTrackBar) {
    int x = barStart + pos - w2;
    // At 0 and at the maximum the thumb sits flush inside the track; between them it shifts right
    // by half its width.
    if (s && s->CurrentValue != 0 && s->CurrentValue != s->MaxValue) x += vcl::RoundHalfEven(w2 / 2.0);
    c.Draw(x, top, *bar);
    return;
  }
  const QImage& img = bar->Image();
  // midEnd is where the right end piece or the cap begins.
  const int midEnd = barStart + lw + pos - rw - 5;
  blt(img, barStart, top, lw, h2, 0, lw);
  blt(img, barStart + lw, top, midEnd - barStart - lw, h2, lw, 1);
  if (small) {
    blt(img, midEnd, top, rw, h2, lw + 1, rw);
  } else if (vcl::TPngImage* cap = SkinPNG(ResourceName_PROGRESSPNG)) {
    c.Draw(midEnd, (H - cap->Height()) / 2, *cap);
  }
}

// ---- Track bar -------------------------------------------------------------------------------------------
void TOrbNotifier::SetTrackValue(int64_t value, int effectiveX) {
  SetSectionCurrentValue(value);
  PreMouseXPosEffective = effectiveX;
  vcl::CallEvent(OnProgressChange, this, value);
}

void TOrbNotifier::WMLButtonDown(vcl::TMouseMsg& m) {
  const TOrbNotifierSection* s = Current();
  const int barW = BarWidth();
  if (FNotifierType == ontTrackBar && s && s->MaxValue > 0 && barW > 0) {
    const int x = TrackX(m.X);
    PreMouseXPos = x;
    // The click maps to the nearest value. Example: max 10, barW 200, x 47: 470 / 200 = 2.35
    // rounds to 2.
    const int64_t value = std::clamp<int64_t>(RoundRatio(static_cast<__int128>(s->MaxValue) * x, barW), 0, s->MaxValue);
    if (value != s->CurrentValue) {
      // OnProgressChange may destroy the control; the watch stops any further use of this.
      vcl::TComponentWatch watch(this);
      SetTrackValue(value, x);
      if (!watch.Alive()) return;
    }
  }
  vcl::TCustomPanel::WMLButtonDown(m);
}

void TOrbNotifier::WMMouseMove(vcl::TMouseMsg& m) {
  const TOrbNotifierSection* s = Current();
  const int barW = BarWidth();
  const int x = TrackX(m.X);
  // Only a drag with the left button that moves horizontally counts.
  if (FNotifierType == ontTrackBar && (m.Keys & vcl::ssLeft) && s && s->MaxValue > 0 && barW > 0 && x != PreMouseXPos) {
    const bool left = x < PreMouseXPos;
    PreMouseXPos = x;
    const double step = double(barW) / double(s->MaxValue) / 3;
    // rs is a third of one value's width and unit is the whole width: barW 200 and max 10 give rs
    // 7 (6.67) and unit 20.
    const int rs = vcl::RoundHalfEven(step), unit = vcl::RoundHalfEven(double(barW) / double(s->MaxValue));
    const __int128 scaled = static_cast<__int128>(s->MaxValue) * x;
    bool ignored;
    int64_t value;
    if (left) {
      // Moving left floors and moving right takes the ceiling, so the value changes as soon as the
      // pointer enters the next step. A move within rs of the last effective x is ignored. An
      // effective x of 0 turns off that check for leftward moves.
      ignored = PreMouseXPosEffective != 0 && PreMouseXPosEffective - x <= rs;
      value = FloorRatio(scaled, barW);
    } else {
      ignored = x - PreMouseXPosEffective <= rs;
      value = CeilRatio(scaled, barW);
    }
    value = std::clamp<int64_t>(value, 0, s->MaxValue);
    if (!ignored && value != s->CurrentValue) {
      vcl::TComponentWatch watch(this);
      // The effective x moves unit - rs in the direction of travel. With the numbers above, a
      // rightward change at x stores x + 13, and the next rightward change is taken only past x +
      // 20.
      SetTrackValue(value, left ? x + rs - unit : x + unit - rs);
      if (!watch.Alive()) return;
    }
  }
  // The base handler runs for every move, after any value change.
  vcl::TCustomPanel::WMMouseMove(m);
}

}  // namespace lumora
