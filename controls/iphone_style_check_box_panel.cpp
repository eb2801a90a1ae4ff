/*
 * A segmented selector strip: the segments are kept by number in a map, measured from their text
 * and icons, and drawn piece by piece from a nine-part skin with five stacked state cells.
 * CalcSize sets each segment's width and the strip's size, and can shrink segments to fit a width
 * limit. SegmentRect places a segment for the current display, and both hit testing and painting
 * go through it. Mouse handlers update the pressed, hovered and checked numbers, list the segments
 * whose look changed, and have PaintSegments repaint only that area. The short display unfolds
 * when the pointer enters and folds back when a timer fires.
 */
#include "controls/iphone_style_check_box_panel.h"

#include <algorithm>
#include <cstdint>

#include "foundation/common_controller.h"
#include "foundation/debug_log.h"
#include "foundation/gui/resources.h"
#include "platform/rtl/sys_utils.h"

namespace lumora {

namespace {
// Rows of the skin's state cells.
constexpr int kRowNormal = 0, kRowMouseOver = 1, kRowPressed = 2, kRowChecked = 3, kRowUnavailable = 4;
// The nine pieces.
enum { pTopLeft, pTop, pTopRight, pLeft, pMiddle, pRight, pBottomLeft, pBottom, pBottomRight };
// The same flags are used to measure (with DT_CALCRECT) and to draw, so measured widths match
// drawn text.
constexpr unsigned kTextFlags = vcl::DT_CENTER | vcl::DT_VCENTER | vcl::DT_SINGLELINE;

// Edges are inclusive, so a point on the border between two segments hits the one HitIndex tries
// first, the lower number.
bool Inside(const vcl::TRect& r, vcl::TPoint p) {
  return p.X >= r.Left && p.X <= r.Right && p.Y >= r.Top && p.Y <= r.Bottom;
}
}  // namespace

// Default size; its height becomes the segment height the next time CalcSize runs.
TiPhoneStyleCheckBoxPanel::TiPhoneStyleCheckBoxPanel(vcl::TComponent* AOwner) : TOrbControl(AOwner) {
  SetCreationSize(200, 28);
}

TiPhoneStyleCheckBoxPanel::~TiPhoneStyleCheckBoxPanel() { Clear(); }

// Built on first use and built again whenever the component name changes, so the timer's name
// follows the strip. The handler captures this, and the timer is owned by the strip, so both go
// away together.
TControlTimer& TiPhoneStyleCheckBoxPanel::FoldTimer() {
  const std::string name = "TiPhoneStyleCheckBoxPanel." + Name() + "ToShortTimer";
  if (!FFoldTimer || FFoldTimer->Name() != name) {
    FFoldTimer = std::make_unique<TControlTimer>(name);
    FFoldTimer->SetHandler([this] { FoldBack(); });
  }
  return *FFoldTimer;
}

// ---- Segments --------------------------------------------------------------------------------------------
void TiPhoneStyleCheckBoxPanel::AddTab(const TiPhoneStyleCheckBoxTab& Tab, bool IsFirst, bool IsLast) {
  // IsFirst empties the strip and IsLast measures, so a batch of AddTab calls can replace every
  // segment and be laid out once.
  if (IsFirst) Clear();
  // Keyed by Tab.Index, so a duplicate index replaces the earlier segment. The loops elsewhere
  // only visit keys 1 to TabCount().
  FTabs[Tab.Index] = Tab;
  if (IsLast) AddTabFinish();
}

bool TiPhoneStyleCheckBoxPanel::GetTab(int Index, TiPhoneStyleCheckBoxTab& Tab) const {
  auto it = FTabs.find(Index);
  if (it == FTabs.end()) return false;
  Tab = it->second;
  return true;
}

std::string TiPhoneStyleCheckBoxPanel::GetText(int Index) const {
  auto it = FTabs.find(Index);
  return it == FTabs.end() ? std::string() : it->second.Text;
}

// An unknown index counts as available.
bool TiPhoneStyleCheckBoxPanel::GetCheckIndexAvailable(int Index) const {
  auto it = FTabs.find(Index);
  return it == FTabs.end() || it->second.Available;
}

void TiPhoneStyleCheckBoxPanel::SetCheckIndexAvailable(int CheckIndex, bool CleanBeforeAdd) {
  if (CleanBeforeAdd) {
    // Only keys 1 to TabCount() are visited. With CleanBeforeAdd every other segment loses
    // availability, so SetCheckIndexAvailable(2, true) leaves segment 2 as the only available one.
    for (int n = 1; n <= TabCount(); ++n) {
      auto it = FTabs.find(n);
      if (it != FTabs.end()) it->second.Available = n == CheckIndex;
    }
  } else if (auto it = FTabs.find(CheckIndex); it != FTabs.end()) {
    it->second.Available = true;
  }
  // An empty paint list makes PaintSegments repaint the whole strip.
  FPaintIndex.clear();
  PaintSegments();
}

void TiPhoneStyleCheckBoxPanel::AddPNGResourceName(int ResourceIndex, const std::string& PNGResourceName) {
  if (auto it = FTabs.find(ResourceIndex); it != FTabs.end()) it->second.ResourceName = PNGResourceName;
}

void TiPhoneStyleCheckBoxPanel::AddSVGName(int ResourceIndex, const std::string& SVGNameNormal,
                                           const std::string& SVGNameSelect, int LeftOffset, int TopOffset,
                                           int SVGWidth, int SVGHeight) {
  auto it = FTabs.find(ResourceIndex);
  if (it == FTabs.end()) return;
  it->second.SVGIconRecord.SVGNameNormal = SVGNameNormal;
  it->second.SVGIconRecord.SVGNameSelect = SVGNameSelect;
  it->second.SVGIconRecord.SVGRectDPIIndependent = {LeftOffset, TopOffset, SVGWidth, SVGHeight};
}

void TiPhoneStyleCheckBoxPanel::SetTexts(const std::vector<std::string>& Texts, const std::string& ShortText) {
  Clear();
  for (size_t i = 0; i < Texts.size(); ++i) {
    TiPhoneStyleCheckBoxTab tab;
    tab.Init();
    // Segments are numbered from 1: the third text becomes Index 3 and DataType 3.
    tab.Index = static_cast<int32_t>(i + 1);
    tab.DataType = tab.Index;
    tab.Text = Texts[i];
    FTabs[tab.Index] = tab;
  }
  FShortText = ShortText;
  CalcSize();
}

// Clears any press and redraws the whole strip. The value is stored without checking that such a
// segment exists.
void TiPhoneStyleCheckBoxPanel::SetCheckIndexWithoutNotification(int value) {
  FPressIndex = 0;
  FCheckIndex = value;
  FPaintIndex.clear();
  PaintSegments();
}

void TiPhoneStyleCheckBoxPanel::SetCheckIndex(int value) {
  SetCheckIndexWithoutNotification(value);
  // Fires after the redraw, with the new index, even when it equals the old one.
  vcl::CallEvent(OnChange, this, value);
}

// ---- Displays and size -----------------------------------------------------------------------------------
TiPhoneStyleCheckBoxDisplayMode TiPhoneStyleCheckBoxPanel::DisplayMode() const {
  // Both short displays, folded and unfolded, read as icbDisplayShort.
  return FDisplayMode == icbDisplayLong ? icbDisplayLong : icbDisplayShort;
}

void TiPhoneStyleCheckBoxPanel::SetDisplayMode(TiPhoneStyleCheckBoxDisplayMode value) {
  // Writing icbDisplayShort is never equal to the stored value, so it folds again every time.
  if (value == FDisplayMode) return;
  switch (value) {
    case icbDisplayLong: FDisplayMode = icbDisplayLong; break;
    case icbDisplayShort: FDisplayMode = icbDisplayShortShort; break;
    case icbDisplayShortShort:
    case icbDisplayShortLong:
      // Switching between folded and unfolded is ignored while the long display is shown.
      if (Short()) FDisplayMode = value;
      break;
  }
}

vcl::TBitmap* TiPhoneStyleCheckBoxPanel::Skin() const {
  // With no skin name the strip paints without skin pieces; text, icons and separators are still
  // drawn.
  return FResourceName.empty() ? nullptr : GetResourceBMP(FResourceName, isptApp);
}

void TiPhoneStyleCheckBoxPanel::SetResourceName(const std::string& name) {
  if (name == FResourceName) return;
  FResourceName = name;
  LoadSkinGeometry();
}

void TiPhoneStyleCheckBoxPanel::LoadSkinGeometry() {
  vcl::TBitmap* skin = Skin();
  if (!skin) return;
  // The skin holds five equal state cells stacked vertically. For a 40×150 skin each cell is
  // 40×30.
  const int W = skin->Width(), H = vcl::RoundHalfEven(skin->Height() / 5.0);
  FSkinMeasured = skin;
  FBMPWIDTH = W;
  FBMPHEIGHT = H;
  // Each border is half the cell. For 40×30, L = R = 20 and T = B = 15, and the middle row starts
  // and ends at 15.
  const int L = W / 2, R = W / 2, T = H / 2, B = H / 2;
  FBMPLEFTBORDER = L;
  FBMPRIGHTBORDER = R;
  FBMPTOPBORDER = T;
  FBMPBOTTOMBORDER = B;
  // Source rectangles are for the first state row; PaintSegment moves them down by row ×
  // FBMPHEIGHT.
  vcl::TRect* r = FBUBBLERectOri;
  r[pTopLeft] = {0, 0, L, T};
  r[pTop] = {L, 0, W - R, T};
  r[pTopRight] = {W - R, 0, W, T};
  r[pLeft] = {0, T, L, H - B};
  r[pMiddle] = {L, T, W - R, H - B};
  r[pRight] = {W - R, T, W, H - B};
  r[pBottomLeft] = {0, H - B, L, H};
  r[pBottom] = {L, H - B, W - R, H};
  r[pBottomRight] = {W - R, H - B, W, H};
  if (T == H - B)  // an even cell height: the middle row is made one pixel high
    for (int i : {pLeft, pMiddle, pRight}) r[i].Top -= 1;
}

void TiPhoneStyleCheckBoxPanel::DPIChanged() {
  LoadSkinGeometry();  // the skin's variant for the new DPI, where variants are registered
  CalcSize();
}

// Widths depend on the font, the skin borders and the DPI factor, so this runs again after each of
// them changes.
void TiPhoneStyleCheckBoxPanel::CalcSize() {
  vcl::TCanvas& c = Canvas();
  c.Font = Font();
  c.Font.Size = FontNormal().Size();
  c.Font.Style = FontNormal().Style();
  // The segment height is the current control height, so measure while the strip is one row high.
  FHeightMin = Height();
  const int L = FBMPLEFTBORDER, R = FBMPRIGHTBORDER;
  const double f = DPIAdjust();
  // The folded text's rectangle includes both skin ends; for example, 40 px of text with 20 px
  // borders gives 80.
  if (!FShortText.empty()) {
    vcl::TRect r{0, 0, 0, FBMPHEIGHT};
    c.DrawText(FShortText, r, vcl::DT_CALCRECT | kTextFlags);
    FShortTextRect = {0, 0, r.Width() + L + R, FBMPHEIGHT};
  }
  FWidthMax = 0;
  FWidthTotal = 0;
  FNarrowest.clear();
  FNatural.clear();
  FIconRight.clear();
  for (int n = 1; n <= TabCount(); ++n) {
    auto it = FTabs.find(n);
    // Gaps in the numbering are skipped, which leaves their widths out of the totals.
    if (it == FTabs.end()) continue;
    TiPhoneStyleCheckBoxTab& tab = it->second;
    vcl::TRect r{0, 0, 0, FHeightMin};
    c.DrawText(tab.Text, r, vcl::DT_CALCRECT | kTextFlags);
    int width = r.Width() + L + R;
    int iconWidth = -1;
    const TSimpleRect& ir = tab.SVGIconRecord.SVGRectDPIIndependent;
    std::string key;
    if (!tab.SVGIconRecord.SVGNameNormal.empty()) {
      if (vcl::TPngImage* icon = GetPngImageFromSVG(tab.SVGIconRecord.SVGNameNormal, ScaleByDPI(ir.Width, f),
                                                    ScaleByDPI(ir.Height, f), key))
        iconWidth = icon->Width();
    } else if (!tab.ResourceName.empty()) {
      if (vcl::TPngImage* icon = FindResourcePNG(tab.ResourceName)) iconWidth = icon->Width();
    }
    // An icon adds its width plus one more set of borders. A 16 px icon beside 40 px of text with
    // L = R = 10 gives 16 + 40 + 20 + 20 = 96.
    if (iconWidth >= 0) width = iconWidth + r.Width() + 2 * L + 2 * R;
    tab.RectDest = {0, 0, width, FHeightMin};
    // The narrowest the segment may be: its text without the blanks around it, right of the icon (as far
    // from the edge as it is drawn) or of the skin's rounded end, and before the other end.
    vcl::TRect bare{0, 0, 0, FHeightMin};
    c.DrawText(rtl::Trim(tab.Text), bare, vcl::DT_CALCRECT | kTextFlags);
    const int end = std::max(L, R);
    // The icon sits centred vertically, and the same inset is used horizontally, so it ends at
    // inset plus offset plus width. For height 28, a 16 px icon and Left 2 at f = 1, that is 6 + 2
    // + 16 = 24.
    FIconRight[n] = iconWidth >= 0 ? (FHeightMin - iconWidth) / 2 + ScaleByDPI(ir.Left, f) + iconWidth : 0;
    FNatural[n] = width;
    // Continuing that example with end = 10 and trimmed text 30 px wide: max(10, 24 + 4) + 30 + 10
    // = 68. It is never more than the natural width.
    FNarrowest[n] = std::min(width, std::max(end, FIconRight[n] + ScaleByDPI(4, f)) + bare.Width() + end);
    FWidthMax = std::max(FWidthMax, width);
    // The long display and the horizontal unfold lay segments side by side. The vertical unfold
    // stacks them, so the widest one sets the width.
    if (!Short() || FFoldType == icftHorizon)
      FWidthTotal += width;
    else if (FFoldType == icftVertical)
      FWidthTotal = FWidthMax;
  }
  // The width limit applies only to the long display.
  if (!Short()) FitSegmentsToMaxWidth();
  SetWidth(FWidthTotal);
}

void TiPhoneStyleCheckBoxPanel::SetMaxWidth(int value) {
  if (value == FMaxWidth) return;
  FMaxWidth = value;
  CalcSize();
  Invalidate();
}

void TiPhoneStyleCheckBoxPanel::FitSegmentsToMaxWidth() {
  // Does nothing when there is no limit or the segments already fit.
  if (FMaxWidth <= 0 || FWidthTotal <= FMaxWidth) return;
  // What is too much is taken from the segments in proportion to the blank each can give up.
  int slack = 0;
  // Slack is the width each segment can lose before it reaches its narrowest.
  for (auto& [n, tab] : FTabs) slack += tab.RectDest.Width - FNarrowest[n];
  if (slack <= 0) return;
  // The shrink is capped at the slack, so the strip can stay wider than the limit.
  const int excess = std::min(FWidthTotal - FMaxWidth, slack);
  int taken = 0, seen = 0;
  for (auto& [n, tab] : FTabs) {
    const int own = tab.RectDest.Width - FNarrowest[n];
    seen += own;
    // Cumulative shares, so that the parts add up to the whole excess exactly.
    const int upTo = static_cast<int>(int64_t{excess} * seen / slack);
    // Example: widths 100, 80, 60, narrowest 70, 60, 60. Slack is 50, total 240, limit 220, excess
    // 20. Cumulative shares are 12, 20 and 20, so the segments lose 12, 8 and 0 and end at 88, 72
    // and 60, which is 220.
    tab.RectDest.Width -= upTo - taken;
    taken = upTo;
  }
  // Total and widest width are updated to match the narrowed segments.
  FWidthTotal -= excess;
  FWidthMax = 0;
  for (const auto& [n, tab] : FTabs) FWidthMax = std::max(FWidthMax, tab.RectDest.Width);
}

void TiPhoneStyleCheckBoxPanel::SetLeftAndWidth() {
  int w = Width(), h = Height(), x = Left();
  // Kept so a right-anchored strip can grow or shrink leftwards. With Left 100 and Width 200, a 60
  // px folded strip moves to x = 240.
  const int right = Left() + Width();
  if (FDisplayMode == icbDisplayShortShort) {
    if (!FShortText.empty()) {
      // Folded, the strip is as wide as the short text when there is one, otherwise as wide as the
      // checked segment.
      w = FShortTextRect.Width;
    } else if (auto it = FTabs.find(FCheckIndex); it != FTabs.end()) {
      w = it->second.RectDest.Width;
    }
    if (FAlignAnchor == akRight) {
      if (FFoldType != icftNone) x = right - w;
      if (FFoldType == icftVertical) h = FHeightMin;
    } else if (FFoldType == icftVertical) {
      h = FHeightMin;
    }
  } else if (FDisplayMode == icbDisplayShortLong) {
    if (FFoldType == icftHorizon) {
      w = FWidthTotal;
    } else if (FFoldType == icftVertical) {
      w = FWidthMax;
      // A column has one row per segment, each of the measured height.
      h = TabCount() * FHeightMin;
    }
    if (FAlignAnchor == akRight) x = right - w;
  } else {
    return;
  }
  // Only a real change resizes, notifies and repaints.
  if (w == Width() && h == Height() && x == Left()) return;
  SetBounds(x, Top(), w, h);
  // The OnSizeChange handler may free the strip, so nothing is touched after it unless the watch
  // reports the strip still alive.
  vcl::TComponentWatch watch(this);
  vcl::CallEvent(OnSizeChange, this);
  if (!watch.Alive()) return;
  Repaint();
}

// ---- Geometry --------------------------------------------------------------------------------------------
vcl::TRect TiPhoneStyleCheckBoxPanel::SegmentRect(int n) const {
  auto it = FTabs.find(n);
  if (it == FTabs.end()) return {};
  const int w = it->second.RectDest.Width, h = it->second.RectDest.Height;
  // Segments side by side: each starts where the widths of the lower-numbered segments end.
  if (FDisplayMode == icbDisplayLong || (FFoldType == icftHorizon && FDisplayMode == icbDisplayShortLong)) {
    int x = 0;
    // For example, with widths 88 and 72, segment 3 starts at x = 160.
    for (int i = 1; i < n; ++i)
      if (auto prev = FTabs.find(i); prev != FTabs.end()) x += prev->second.RectDest.Width;
    return vcl::Bounds(x, 0, w, h);
  }
  if (FFoldType == icftVertical && FDisplayMode != icbDisplayShortShort)
    return vcl::Bounds(0, (n - 1) * FHeightMin, FWidthMax, h);
  // Folded, every segment shares the origin, so hit testing finds the lowest number there.
  return vcl::Bounds(0, 0, w, h);
}

vcl::TRect TiPhoneStyleCheckBoxPanel::TextRect(int n) const {
  vcl::TRect r = SegmentRect(n);
  auto tab = FTabs.find(n);
  auto natural = FNatural.find(n);
  auto icon = FIconRight.find(n);
  // A segment narrowed to a width limit centres its text between its icon and its end, clear of both.
  if (!Short() && tab != FTabs.end() && natural != FNatural.end() && icon != FIconRight.end() && icon->second > 0 &&
      tab->second.RectDest.Width < natural->second) {
    r.Left += icon->second + ScaleByDPI(4, DPIAdjust());
    r.Right -= std::max(FBMPLEFTBORDER, FBMPRIGHTBORDER);
  }
  return r;
}

int TiPhoneStyleCheckBoxPanel::HitIndex(vcl::TPoint client, bool availableOnly, int skip) const {
  for (int n = 1; n <= TabCount(); ++n) {
    auto it = FTabs.find(n);
    // The skipped number is the segment already pressed or hovered, so repeat events over it
    // return 0 and cause no redraw or event.
    if (it == FTabs.end() || n == skip || (availableOnly && !it->second.Available)) continue;
    if (Inside(SegmentRect(n), client)) return n;
  }
  return 0;
}

int TiPhoneStyleCheckBoxPanel::IndexAtScreen(vcl::TPoint screen, bool availableOnly) const {
  return HitIndex(ScreenToClient(screen), availableOnly, 0);
}

vcl::TPoint TiPhoneStyleCheckBoxPanel::NoteCursor(const vcl::TMouseMsg& m) {
  // Round-trips through screen coordinates and keeps the screen position of the last mouse
  // message.
  const vcl::TPoint screen = ClientToScreen({m.X, m.Y});
  BackupMouseXPos = screen.X;
  BackupMouseYPos = screen.Y;
  return ScreenToClient(screen);
}

// ---- Mouse -----------------------------------------------------------------------------------------------
void TiPhoneStyleCheckBoxPanel::WMLButtonDown(vcl::TMouseMsg& m) {
  if (ButtonStatus() == bsDisabled) return;
  // Only available segments can be pressed; only the pressed segment is marked for repainting.
  if (const int n = HitIndex(NoteCursor(m), true, FPressIndex)) {
    FPressIndex = n;
    AddPaintIndex(n);
    PaintSegments();
  }
  vcl::TCustomControl::WMLButtonDown(m);
}

void TiPhoneStyleCheckBoxPanel::WMLButtonDblClk(vcl::TMouseMsg& m) {
  if (ButtonStatus() == bsDisabled) return;
  // Clears the list so the double click repaints the whole strip.
  FPaintIndex.clear();
  if (const int n = HitIndex(NoteCursor(m), true, FPressIndex)) {
    FPressIndex = n;
    PaintSegments();
  }
  vcl::TCustomControl::WMLButtonDblClk(m);
}

void TiPhoneStyleCheckBoxPanel::WMLButtonUp(vcl::TMouseMsg& m) {
  if (ButtonStatus() == bsDisabled) return;
  const vcl::TPoint p = NoteCursor(m);
  // While clicks are ignored, a release drops the press without checking anything.
  if (FIgnoreClick) {
    FPressIndex = 0;
    FPaintIndex.clear();
    PaintSegments();
  } else if (FPressIndex != 0) {
    FPaintIndex.clear();
    auto it = FTabs.find(FPressIndex);
    if (it == FTabs.end()) {
      FPressIndex = 0;
      PaintSegments();
    } else if (it->second.Available) {
      if (Inside(SegmentRect(FPressIndex), p)) {
        // The old and the new checked segment both change look, so both are listed for the partial
        // repaint.
        AddPaintIndex(FCheckIndex);
        FCheckIndex = FPressIndex;
        AddPaintIndex(FCheckIndex);
        PaintSegments();
        vcl::TComponentWatch watch(this);
        vcl::CallEvent(OnChange, this, FCheckIndex);
        if (!watch.Alive()) return;  // the handler freed the strip
      }
      // Released elsewhere it keeps its pressed look until the strip is painted again.
      FPressIndex = 0;
    }
  }
  vcl::TCustomControl::WMLButtonUp(m);
}

void TiPhoneStyleCheckBoxPanel::WMMouseMove(vcl::TMouseMsg& m) {
  // OnMouseEnterIndex fires only when the pointer moves onto a segment other than the hovered one.
  if (const int n = HitIndex(NoteCursor(m), false, FMouseEnterIndex)) {
    AddPaintIndex(FMouseEnterIndex);
    FMouseEnterIndex = n;
    AddPaintIndex(n);
    PaintSegments();
    vcl::TComponentWatch watch(this);
    vcl::CallEvent(OnMouseEnterIndex, this, n);
    if (!watch.Alive()) return;
  }
  vcl::TCustomControl::WMMouseMove(m);
}

void TiPhoneStyleCheckBoxPanel::CMMouseEnter() {
  if (Short() && AutoFold) {
    // Entering cancels a pending fold-back before unfolding.
    FoldTimer().Stop();
    FDisplayMode = icbDisplayShortLong;
    vcl::TComponentWatch watch(this);
    SetLeftAndWidth();
    if (!watch.Alive()) return;
  }
  vcl::TCustomControl::CMMouseEnter();
}

void TiPhoneStyleCheckBoxPanel::CMMouseLeave() {
  if (Short() && AutoFold) {
    TControlTimer& timer = FoldTimer();
    // Stopping first restarts the one-second countdown on each leave.
    timer.Stop();
    timer.Start(1000);
  }
  // Dropping the hover and clearing the list repaints the whole strip without a hover look.
  FMouseEnterIndex = 0;
  FPaintIndex.clear();
  PaintSegments();
  vcl::TCustomControl::CMMouseLeave();
}

void TiPhoneStyleCheckBoxPanel::FoldBack() {
  FoldTimer().Stop();
  // Folds without checking the pointer; the timer only runs after a leave.
  FDisplayMode = icbDisplayShortShort;
  SetLeftAndWidth();
}

// ---- Painting --------------------------------------------------------------------------------------------
void TiPhoneStyleCheckBoxPanel::AddPaintIndex(int index) {
  // 0 means no segment and is ignored, as are duplicates, so the list holds each segment at most
  // once.
  if (index > 0 && std::find(FPaintIndex.begin(), FPaintIndex.end(), index) == FPaintIndex.end())
    FPaintIndex.push_back(index);
}

std::vector<int> TiPhoneStyleCheckBoxPanel::SegmentsToPaint() const {
  std::vector<int> out;
  // Partial repaints apply only when there are more than two segments and some are listed.
  const bool partial = TabCount() > 2 && !FPaintIndex.empty();
  for (int n = 1; n <= TabCount(); ++n) {
    if (!FTabs.count(n)) continue;
    // Folded, only the checked segment is drawn.
    if (FDisplayMode == icbDisplayShortShort && n != FCheckIndex) continue;
    if (partial && std::find(FPaintIndex.begin(), FPaintIndex.end(), n) == FPaintIndex.end()) continue;
    out.push_back(n);
  }
  return out;
}

void TiPhoneStyleCheckBoxPanel::PaintSegments() {
  // The window system repaints a region: the listed segments (one pixel wider for their separators), or
  // the whole strip. Painting draws every segment and the region keeps the rest as it is.
  if (TabCount() > 2 && !FPaintIndex.empty() && FDisplayMode != icbDisplayShortShort) {
    vcl::TRect region;
    for (int n : SegmentsToPaint()) {
      vcl::TRect r = SegmentRect(n);
      r.Inflate(1, 1);
      // The union of the listed segments' rectangles, each grown by one pixel so separators on
      // their edges are included.
      region = region.IsEmpty() ? r
                                : vcl::TRect{std::min(region.Left, r.Left), std::min(region.Top, r.Top),
                                             std::max(region.Right, r.Right), std::max(region.Bottom, r.Bottom)};
    }
    // Cleared before the repaint request, so a paint that follows starts with an empty list.
    FPaintIndex.clear();
    RepaintRect(region);
  } else {
    FPaintIndex.clear();
    Repaint();
  }
}

void TiPhoneStyleCheckBoxPanel::Paint() {
  try {
    vcl::TBitmap* skin = Skin();
    // A different skin bitmap, such as another DPI variant, gets new piece rectangles before
    // drawing.
    if (skin && skin != FSkinMeasured) LoadSkinGeometry();
    const double f = DPIAdjust();
    for (int n = 1; n <= TabCount(); ++n) {
      if (!FTabs.count(n) || (FDisplayMode == icbDisplayShortShort && n != FCheckIndex)) continue;
      PaintSegment(Canvas(), skin, n, f);
    }
  } catch (...) {
    // A failure while painting is logged, and the list is still cleared below.
    DebugLog("Crash Here");
  }
  FPaintIndex.clear();
}

void TiPhoneStyleCheckBoxPanel::PaintSegment(vcl::TCanvas& c, vcl::TBitmap* skin, int n, double f) {
  const TiPhoneStyleCheckBoxTab& tab = FTabs.at(n);
  const bool folded = FDisplayMode == icbDisplayShortShort;
  // 1. State row and font.
  int row = kRowNormal;
  const TFontDPIIndependent* font = &FontNormal();
  // Priority: checked (or folded) over unavailable, over pressed, over hovered.
  if (n == FCheckIndex || folded)
    row = kRowChecked, font = &FFontCheck;
  else if (!tab.Available)
    row = kRowUnavailable, font = &FontDisabled();
  else if (n == FPressIndex)
    row = kRowPressed, font = &FontMouseDown();
  else if (n == FMouseEnterIndex)
    row = kRowMouseOver, font = &FontMouseEnter();
  c.Font = Font();
  c.Font.Size = font->Size();
  c.Font.Style = font->Style();
  c.Font.Color = font->Color();

  // 2. Pieces, in segment coordinates, moved to the segment's place.
  const vcl::TRect seg = SegmentRect(n);
  const int W = Width(), H = Height(), HM = FHeightMin, count = TabCount();
  const int L = FBMPLEFTBORDER, R = FBMPRIGHTBORDER, T = FBMPTOPBORDER, B = FBMPBOTTOMBORDER;
  // dy picks the state cell: with a 30 px cell, the pressed row 2 reads source pieces 60 px down.
  const int segW = tab.RectDest.Width, dy = row * FBMPHEIGHT;
  // Draws one skin piece stretched to w × h at a place given in segment coordinates; empty sizes
  // and a missing skin draw nothing.
  auto piece = [&](int which, int x, int y, int w, int h) {
    if (!skin || w <= 0 || h <= 0) return;
    vcl::TRect src = FBUBBLERectOri[which];
    src.Offset(0, dy);
    c.StretchBlt(vcl::Bounds(seg.Left + x, seg.Top + y, w, h), skin->Image(), src);
  };
  // A vertical stack of the top, middle and bottom pieces at x: the ends keep the skin's T and B
  // heights and the middle stretches over the rest.
  auto columns = [&](std::initializer_list<int> pieces, int x, int w, int height) {  // top, middle, bottom
    const int* p = pieces.begin();
    piece(p[0], x, 0, w, T);
    piece(p[1], x, T, w, height - T - B);
    piece(p[2], x, height - B, w, B);
  };
  // A horizontal band across the whole control width: the ends keep L and R and the middle
  // stretches.
  auto rows = [&](std::initializer_list<int> pieces, int y, int h) {  // left, middle, right
    const int* p = pieces.begin();
    piece(p[0], 0, y, L, h);
    piece(p[1], L, y, W - L - R, h);
    piece(p[2], W - R, y, R, h);
  };
  c.StretchMode = vcl::smColorOnColor;
  const bool horizontal = Horizontal();
  const bool vertical = !horizontal && FFoldType == icftVertical;
  bool sepLeft = false, sepRight = false;
  if (folded || count == 1) {
    // The whole bubble spans the control; −seg.Left turns control coordinates into segment
    // coordinates.
    columns({pTopLeft, pLeft, pBottomLeft}, -seg.Left, L, H);
    columns({pTop, pMiddle, pBottom}, -seg.Left + L, W - L - R, H);
    columns({pTopRight, pRight, pBottomRight}, -seg.Left + W - R, R, H);
  } else if (n == 1) {
    if (horizontal) {
      // The first segment gets the rounded left end, the last the rounded right end, and inner
      // segments only the straight middle.
      columns({pTopLeft, pLeft, pBottomLeft}, 0, L, H);
      columns({pTop, pMiddle, pBottom}, L, segW - L, H);
      sepRight = true;
    } else if (vertical) {
      // In the column, the first row gets the top pieces and the last row the bottom pieces.
      rows({pTopLeft, pTop, pTopRight}, 0, T);
      rows({pLeft, pMiddle, pRight}, T, HM - T);
      sepRight = true;
    }
  } else if (n == count) {
    if (horizontal) {
      columns({pTop, pMiddle, pBottom}, 0, segW - R, H);
      columns({pTopRight, pRight, pBottomRight}, segW - R, R, H);
      sepLeft = true;
    } else if (vertical) {
      rows({pLeft, pMiddle, pRight}, 0, HM - B);
      rows({pBottomLeft, pBottom, pBottomRight}, HM - B, B);
      sepLeft = true;
    }
  } else if (horizontal) {
    columns({pTop, pMiddle, pBottom}, 0, segW, H);
    sepLeft = sepRight = true;
  } else if (vertical) {
    rows({pLeft, pMiddle, pRight}, 0, HM);
    sepLeft = sepRight = true;
  }

  // 3. Text.
  c.Brush.Style = vcl::bsClear;
  // Folded with a short text, that text replaces the segment's own and uses its measured
  // rectangle.
  vcl::TRect textRect = folded && !FShortText.empty() ? FShortTextRect.GetRect() : TextRect(n);
  c.DrawText(folded && !FShortText.empty() ? FShortText : tab.Text, textRect, kTextFlags);

  // 4. Icons: the SVG (the selected one when checked), then the PNG resource.
  const TSVGIconRecord& icon = tab.SVGIconRecord;
  const std::string& svg = n == FCheckIndex ? icon.SVGNameSelect : icon.SVGNameNormal;
  const TSimpleRect& ir = icon.SVGRectDPIIndependent;
  std::string key;
  if (vcl::TPngImage* png =
          svg.empty() ? nullptr : GetPngImageFromSVG(svg, ScaleByDPI(ir.Width, f), ScaleByDPI(ir.Height, f), key)) {
    // The icon's vertical centring inset is also its left inset, then the DPI-scaled offsets are
    // added.
    const int i = (tab.RectDest.Height - png->Height()) / 2;
    const int x = seg.Left + i + ScaleByDPI(ir.Left, f), y = seg.Top + i + ScaleByDPI(ir.Top, f);
    c.StretchDraw(vcl::Bounds(x, y, png->Width(), png->Width()), *png);
  }
  // A PNG resource is drawn as well, at the same centring inset without offsets.
  if (vcl::TPngImage* png = tab.ResourceName.empty() ? nullptr : FindResourcePNG(tab.ResourceName)) {
    const int i = (tab.RectDest.Height - png->Height()) / 2;
    c.StretchDraw(vcl::Bounds(seg.Left + i, seg.Top + i, png->Width(), png->Width()), *png);
  }

  // 5. Separators in the skin's border colour.
  c.Pen.Color = skin ? vcl::FromQColor(skin->Image().pixelColor(std::min(L, skin->Width() - 1), 0)) : vcl::clBlue;
  c.Pen.Width = 1;
  if (horizontal) {
    // Side by side, separators are vertical lines at the segment's left and right edges, from y =
    // 1 down to the row height.
    if (sepLeft) c.MoveTo(seg.Left, 1), c.LineTo(seg.Left, HM);
    if (sepRight) c.MoveTo(seg.Left + segW, 1), c.LineTo(seg.Left + segW, HM);
  } else if (vertical) {
    // In the column, separators are horizontal lines at the top and bottom of the segment's row.
    if (sepLeft) c.MoveTo(0, seg.Top), c.LineTo(segW, seg.Top);
    if (sepRight) c.MoveTo(0, seg.Top + HM), c.LineTo(segW, seg.Top + HM);
  }

  // 6. The mask overlay.
  if (TCommonController::GetInstance()->GetControlsIsAvailable(Name()))
    if (vcl::TPngImage* mask = FindResourcePNG("MASKBACKPNG")) c.StretchDraw(seg, *mask);
}

}  // namespace lumora
