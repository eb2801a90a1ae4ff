#pragma once
// TiPhoneStyleCheckBoxPanel: the segmented tab strip. Labelled segments (text, optional SVG or PNG icon), one
// of them checked, drawn from a skin of five state cells (normal, mouse over, pressed, checked, unavailable)
// cut into nine pieces: a bubble with rounded ends and a straight middle. Clicking an available segment
// checks it and fires OnChange with its index, also when it was checked already.
//
// Displays: the long display (all segments in one row, the strip's width follows its segments) and the short
// ones, in which only the checked segment shows (folded, icbDisplayShortShort) and the strip unfolds while
// the pointer is over it (icbDisplayShortLong), horizontally (icftHorizon) or as a column (icftVertical),
// folding back one second after the pointer left (AutoFold).
//
//   strip->SetResourceName("CHECKBOX_IOS7");
//   strip->SetCheckIndexWithoutNotification(1);
//   strip->AddTabStart();
//   TiPhoneStyleCheckBoxTab tab; tab.Init(); tab.Index = 1; tab.Text = "  Library  "; strip->AddTab(tab);
//   ...
//   strip->AddTabFinish();                      // measures: the long display takes its width now
//   strip->OnChange = [](vcl::TObject*, int index) { ... };
//
// For the short displays: SetDisplayMode(icbDisplayShort), SetFoldType(...), then SetLeftAndWidth().
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/control_timer.h"
#include "controls/orb_control.h"

namespace lumora {

enum TiPhoneStyleCheckBoxDisplayMode { icbDisplayLong, icbDisplayShort, icbDisplayShortShort, icbDisplayShortLong };
enum TiPhoneStyleCheckBoxFoldType { icftNone, icftVertical, icftHorizon };
enum TAnchorKind { akLeft, akTop, akRight, akBottom };

using TNotifyEventChange = std::function<void(vcl::TObject* Sender, int CheckIndex)>;

struct TiPhoneStyleCheckBoxTab {
  int32_t Index = 0;
  std::string Text;
  std::string ResourceName;  // PNG icon, used when no SVG icon is set
  TSVGIconRecord SVGIconRecord;
  bool Available = true;
  TSimpleRect RectDest;  // as laid out by CalcSize (Left and Top 0)
  int32_t DataType = 0;
  std::string Data;
  void Init() { *this = TiPhoneStyleCheckBoxTab(); }
};

class TiPhoneStyleCheckBoxPanel : public TOrbControl {
 public:
  explicit TiPhoneStyleCheckBoxPanel(vcl::TComponent* AOwner);
  ~TiPhoneStyleCheckBoxPanel() override;
  const std::type_info& DPIClass() const override { return typeid(TiPhoneStyleCheckBoxPanel); }

  // ---- Segments
  void AddTabStart() { Clear(); }
  void AddTab(const TiPhoneStyleCheckBoxTab& Tab, bool IsFirst = false, bool IsLast = false);
  void AddTabFinish() { CalcSize(); }
  void Clear() { FTabs.clear(); }
  int TabCount() const { return static_cast<int>(FTabs.size()); }
  bool GetTab(int Index, TiPhoneStyleCheckBoxTab& Tab) const;
  std::string GetText(int Index) const;
  // True also when there is no such segment.
  bool GetCheckIndexAvailable(int Index) const;
  // CleanBeforeAdd: only segment CheckIndex stays available; otherwise segment CheckIndex becomes available.
  void SetCheckIndexAvailable(int CheckIndex, bool CleanBeforeAdd);
  void AddPNGResourceName(int ResourceIndex, const std::string& PNGResourceName);
  void AddSVGName(int ResourceIndex, const std::string& SVGNameNormal, const std::string& SVGNameSelect, int LeftOffset,
                  int TopOffset, int SVGWidth, int SVGHeight);
  // One segment per text (Index and DataType 1, 2, ...) and the text of the folded display.
  void SetTexts(const std::vector<std::string>& Texts, const std::string& ShortText);

  int CheckIndex() const { return FCheckIndex; }
  void SetCheckIndex(int value);
  void SetCheckIndexWithoutNotification(int value);
  int PressIndex() const { return FPressIndex; }
  int MouseEnterIndex() const { return FMouseEnterIndex; }

  // ---- Displays and size
  // Reads icbDisplayLong or icbDisplayShort. Writing icbDisplayShort folds; icbDisplayShortShort and
  // icbDisplayShortLong switch only between the two short displays. Nothing is laid out (SetLeftAndWidth).
  TiPhoneStyleCheckBoxDisplayMode DisplayMode() const;
  void SetDisplayMode(TiPhoneStyleCheckBoxDisplayMode value);
  // The exact display: long, short folded or short unfolded.
  TiPhoneStyleCheckBoxDisplayMode CurrentDisplay() const { return FDisplayMode; }
  TiPhoneStyleCheckBoxFoldType FoldType() const { return FFoldType; }
  void SetFoldType(TiPhoneStyleCheckBoxFoldType value) { FFoldType = value; }
  TAnchorKind AlignAnchor() const { return FAlignAnchor; }
  void SetAlignAnchor(TAnchorKind value) { FAlignAnchor = value; }
  // Measures the segments (the long display takes the total width).
  void CalcSize();
  // The widest the long display may be (0: no limit). Where the segments' own widths add up to more, each
  // gives up part of the blank around its text, never so much that its icon would meet its text; measures
  // again when the limit changes.
  void SetMaxWidth(int value);
  int MaxWidth() const { return FMaxWidth; }
  // Sizes the strip for a short display; fires OnSizeChange and paints when anything changed.
  void SetLeftAndWidth();
  int WidthTotal() const { return FWidthTotal; }
  int WidthMax() const { return FWidthMax; }
  int HeightMin() const { return FHeightMin; }
  vcl::TRect ShortTextRect() const { return FShortTextRect.GetRect(); }

  // ---- Skin and fonts
  const std::string& ResourceName() const { return FResourceName; }
  void SetResourceName(const std::string& name);
  int BmpWidth() const { return FBMPWIDTH; }
  int BmpHeight() const { return FBMPHEIGHT; }
  int LeftBorder() const { return FBMPLEFTBORDER; }
  int TopBorder() const { return FBMPTOPBORDER; }
  // The nine source rectangles of the skin's first state row: top-left, top, top-right, left, middle,
  // right, bottom-left, bottom, bottom-right.
  const vcl::TRect& BubbleRect(int piece) const { return FBUBBLERectOri[piece]; }
  TFontDPIIndependent& FontCheck() { return FFontCheck; }
  void SetFontCheck(const TFontDPIIndependent& f) { FFontCheck.Assign(f); }

  // ---- Geometry and hit test
  // The rectangle of segment n in the strip for the current display (for hit testing, text and icons).
  vcl::TRect SegmentRect(int n) const;
  // Where segment n's text is centred: its rectangle, or, while a width limit narrows it, the part right of
  // its icon.
  vcl::TRect TextRect(int n) const;
  // The segment under a point in screen coordinates (mapped into the strip), 0 for none; edges count as
  // inside, the first segment wins.
  int IndexAtScreen(vcl::TPoint screen, bool availableOnly = false) const;
  // The segments the next paint draws: every one, or the listed ones when more than two segments exist;
  // only the checked one while folded.
  std::vector<int> SegmentsToPaint() const;

  std::map<int, TiPhoneStyleCheckBoxTab> FTabs;
  bool FIgnoreClick = false;
  bool AutoFold = true;
  TNotifyEventChange OnChange, OnMouseEnterIndex;
  vcl::TNotifyEvent OnSizeChange;

  void WMLButtonDown(vcl::TMouseMsg& m) override;
  void WMLButtonUp(vcl::TMouseMsg& m) override;
  void WMLButtonDblClk(vcl::TMouseMsg& m) override;
  void WMMouseMove(vcl::TMouseMsg& m) override;
  void CMMouseEnter() override;
  void CMMouseLeave() override;
  // The fold-back of the short display (what the timer runs a second after the pointer left).
  void FoldBack();

 protected:
  void Paint() override;
  void DPIChanged() override;

 private:
  vcl::TBitmap* Skin() const;
  void LoadSkinGeometry();
  void AddPaintIndex(int index);
  // Repaints the listed segments (all of them when the list is empty), then empties the list.
  void PaintSegments();
  void PaintSegment(vcl::TCanvas& c, vcl::TBitmap* skin, int n, double f);
  bool Short() const { return FDisplayMode != icbDisplayLong; }
  bool Horizontal() const { return FDisplayMode == icbDisplayLong || FFoldType == icftHorizon; }
  int HitIndex(vcl::TPoint client, bool availableOnly, int skip) const;
  vcl::TPoint NoteCursor(const vcl::TMouseMsg& m);

  int FBMPLEFTBORDER = 0, FBMPRIGHTBORDER = 0, FBMPTOPBORDER = 0, FBMPBOTTOMBORDER = 0;
  int FBMPWIDTH = 0, FBMPHEIGHT = 0;
  vcl::TBitmap* FSkinMeasured = nullptr;
  std::string FShortText;
  int FPressIndex = 0, FCheckIndex = 1, FMouseEnterIndex = 0;
  TSimpleRect FShortTextRect;
  vcl::TRect FBUBBLERectOri[9];
  std::vector<int> FPaintIndex;
  int BackupMouseXPos = 0, BackupMouseYPos = 0;
  std::string FResourceName;
  TiPhoneStyleCheckBoxDisplayMode FDisplayMode = icbDisplayLong;
  TiPhoneStyleCheckBoxFoldType FFoldType = icftNone;
  int FWidthTotal = 0, FWidthMax = 0;
  int FMaxWidth = 0;
  // From the last measure, by segment number: each segment's own width, its narrowest width in the long
  // display and where its icon ends (0 without an icon).
  std::map<int, int> FNatural, FNarrowest, FIconRight;
  void FitSegmentsToMaxWidth();
  TAnchorKind FAlignAnchor = akRight;
  int FHeightMin = 0;
  TFontDPIIndependent FFontCheck{this};
  // "TiPhoneStyleCheckBoxPanel." + component name + "ToShortTimer", made for the name the strip has.
  TControlTimer& FoldTimer();
  std::unique_ptr<TControlTimer> FFoldTimer;
};

}  // namespace lumora
