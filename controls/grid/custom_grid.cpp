// The grid's state, properties, geometry, sizing of rows and columns, invalidation and stored form.
#include "controls/grid/custom_grid.h"

#include <QApplication>
#include <QRegion>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "controls/grid/grid_filer.h"
#include "controls/grid/grid_widget.h"
#include "controls/grid/inplace_edit.h"

namespace lumora {

namespace {
// RGB to hue, luminance and saturation on the system's 0..240 scale, and back.
struct THls {
  // ToHls fills all three on a 0..1 scale; H is a fraction of the full hue circle.
  double H, L, S;
};

// Converts RGB to hue, lightness and saturation. Example: (255, 0, 0) gives mx = 1 and mn = 0, so
// L = 0.5; d = 1 and L is not above 0.5, so S = 1 / 1 = 1; red is the maximum, so H = 0.
THls ToHls(int r, int g, int b) {
  const double R = r / 255.0, G = g / 255.0, B = b / 255.0;
  const double mx = std::max({R, G, B}), mn = std::min({R, G, B});
  THls out{0, (mx + mn) / 2, 0};
  // With equal channels the colour is grey, and H and S stay 0. This also keeps d from being zero
  // in the divisions below.
  if (mx != mn) {
    const double d = mx - mn;
    // Lightness above 0.5 takes the other denominator. Since mx and mn are not both 1, 2 - mx - mn
    // stays positive.
    out.S = out.L > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    // Adding 6 when G < B keeps the hue positive before it is scaled into 0..1.
    if (mx == R)
      out.H = (G - B) / d + (G < B ? 6 : 0);
    else if (mx == G)
      out.H = (B - R) / d + 2;
    else
      out.H = (R - G) / d + 4;
    out.H /= 6;
  }
  return out;
}

// Returns one channel for hue offset t. GridShadowColor passes H ± 1/3, so t is first wrapped back
// into 0..1.
double HueToRgb(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}
}  // namespace

// Shifts the colour's luminance by luminance/240 of the full range, clamps it to 0..1 and converts
// back to RGB. Example: 0xF0F0F0 with -25 is grey, so S is 0 and the hue step is skipped: L =
// 240/255 ≈ 0.941, minus 25/240 ≈ 0.104, gives 0.837, and 0.837 × 255 rounds to 213 for each
// channel.
vcl::TColor GridShadowColor(vcl::TColor color, int luminance) {
  // The colour goes through ColorToRGB before its three channels are read.
  const vcl::TColor rgb = vcl::ColorToRGB(color);
  THls hls = ToHls(vcl::GetRValue(rgb), vcl::GetGValue(rgb), vcl::GetBValue(rgb));
  hls.L = std::clamp(hls.L + luminance / 240.0, 0.0, 1.0);
  double r = hls.L, g = hls.L, b = hls.L;
  if (hls.S > 0) {
    const double q = hls.L < 0.5 ? hls.L * (1 + hls.S) : hls.L + hls.S - hls.L * hls.S;
    const double p = 2 * hls.L - q;
    r = HueToRgb(p, q, hls.H + 1.0 / 3);
    g = HueToRgb(p, q, hls.H);
    b = HueToRgb(p, q, hls.H - 1.0 / 3);
  }
  // lround rounds halves away from zero, so each channel lands on an integer 0..255.
  return vcl::RGB(static_cast<int>(std::lround(r * 255)), static_cast<int>(std::lround(g * 255)),
                  static_cast<int>(std::lround(b * 255)));
}

// ---- Construction --------------------------------------------------------------------------------------
TCustomGrid::TCustomGrid(vcl::TComponent* AOwner)
    : vcl::TCustomControl(AOwner),
      FFixedColor(vcl::clBtnFace),
      FGradientStartColor(vcl::clWhite),
      FGradientEndColor(GridShadowColor(0xF0F0F0, -25)) {
  // The grid fires its click and double-click events itself.
  clickEvents_ = false;
  // The frame and its viewport are created first. ClientWidth and ClientHeight read the viewport
  // once FViewport is set and fall back to the control size before that.
  FFrame = new TGridFrame(this);
  FViewport = FFrame->Viewport();
  AdoptWidget(FFrame, FViewport);
  TabStop = true;
  ParentColor = false;
  SetColor(vcl::clWindow);
  // The timer starts disabled and has no owner. Each 60 ms tick goes to WMTimer while it is
  // enabled.
  FScrollTimer = std::make_unique<vcl::TTimer>(nullptr, false);
  FScrollTimer->SetInterval(60);
  FScrollTimer->OnTimer = [this](rtl::TObject*) { WMTimer(); };
  // The internal drawing style must be resolved before the first paint.
  UpdateDrawingStyle();
  InitTopLeftAndCurrent();
  // The initial size holds every row and column at the default extents, using whatever counts and
  // defaults the fields start with.
  SetBounds(Left(), Top(), FColCount * FDefaultColWidth, FRowCount * FDefaultRowHeight);
}

TCustomGrid::~TCustomGrid() {
  // The timer is stopped first, so WMTimer cannot run against a grid that is partly destroyed.
  FScrollTimer->SetEnabled(false);
  FFrame->Forget();
  // The editor goes first, then the control with its widgets, then the tables. An editor in the middle of
  // an event of its own (a handler of it freed the grid) goes when that event is over.
  if (FInplaceEdit && FInplaceEdit->Busy()) {
    TInplaceEdit* editor = FInplaceEdit;
    editor->Orphan();
    QTimer::singleShot(0, qApp, [editor] { delete editor; });
  } else {
    delete FInplaceEdit;
  }
  // Clearing the pointer means no later code in teardown reaches the freed or orphaned editor.
  FInplaceEdit = nullptr;
}

// Top-left, current and anchor all go to the first cell outside the fixed rows and columns. With
// goRowSelect, the anchor sits in the last column, so Selection spans from the current column to
// the row's end.
void TCustomGrid::InitTopLeftAndCurrent() {
  FTopLeft = {FFixedCols, FFixedRows};
  FCurrent = FTopLeft;
  FAnchor = FCurrent;
  if (FOptions & goRowSelect) FAnchor.X = FColCount - 1;
}

void TCustomGrid::UpdateDrawingStyle() {
  // A themed style on a system without themes falls back to classic drawing. FDrawingStyle keeps
  // the requested value, so it can be resolved again later.
  FInternalDrawingStyle = (FDrawingStyle == gdsThemed && !Themed()) ? gdsClassic : FDrawingStyle;
}

// ---- Counts --------------------------------------------------------------------------------------------
void TCustomGrid::SetColCount(int value) {
  if (value == FColCount) return;
  // Counts below 1 are raised to 1. Fixed columns must stay below the count, so they are cut to
  // value - 1 first, because SetFixedCols rejects a value not below the current count.
  if (value < 1) value = 1;
  if (value <= FFixedCols) SetFixedCols(value - 1);
  ChangeSize(value, FRowCount);
  if (FOptions & goRowSelect) {
    // In row-select mode the anchor follows the new last column.
    FAnchor.X = FColCount - 1;
    Invalidate();
  }
}

void TCustomGrid::SetRowCount(int value) {
  if (value == FRowCount) return;
  if (value < 1) value = 1;
  if (value <= FFixedRows) SetFixedRows(value - 1);
  ChangeSize(FColCount, value);
}

void TCustomGrid::SetFixedCols(int value) {
  if (value == FFixedCols) return;
  // Only 0 .. count - 1 is accepted; at least one scrollable column must remain. Changing it
  // resets the scroll position and current cell.
  if (value < 0) InvalidGridOp(SIndexOutOfRange);
  if (value >= FColCount) InvalidGridOp(SFixedColTooBig);
  FFixedCols = value;
  InitTopLeftAndCurrent();
  UpdateScrollRange();
  InvalidateGrid();
}

void TCustomGrid::SetFixedRows(int value) {
  if (value == FFixedRows) return;
  if (value < 0) InvalidGridOp(SIndexOutOfRange);
  if (value >= FRowCount) InvalidGridOp(SFixedRowTooBig);
  FFixedRows = value;
  InitTopLeftAndCurrent();
  UpdateScrollRange();
  InvalidateGrid();
}

void TCustomGrid::ChangeSize(int NewColCount, int NewRowCount) {
  // The draw info is captured before the counts change, so the old first and last visible cells
  // can be compared with the new ones.
  TGridDrawInfo oldInfo;
  CalcDrawInfo(oldInfo);
  const int oldColCount = FColCount, oldRowCount = FRowCount;
  auto doChange = [&] {
    // Fixed counts shrink with the grid so that at least one non-fixed row and column survives.
    if (FFixedCols >= FColCount) FFixedCols = FColCount - 1;
    if (FFixedRows >= FRowCount) FFixedRows = FRowCount - 1;
    // Resize fills any new entries with the defaults; the tab-stop default 1 means the column is a
    // tab stop.
    FColWidths.Resize(FColCount, FDefaultColWidth);
    FTabStops.Resize(FColCount, 1);
    FRowHeights.Resize(FRowCount, FDefaultRowHeight);
    // A top-left cell beyond the new counts would leave nothing to paint.
    FTopLeft.X = std::clamp(FTopLeft.X, FFixedCols, FColCount - 1);
    FTopLeft.Y = std::clamp(FTopLeft.Y, FFixedRows, FRowCount - 1);
    TGridCoord coord = FCurrent;
    if (coord.Y >= FRowCount) coord.Y = FRowCount - 1;
    if (coord.X >= FColCount) coord.X = FColCount - 1;
    if (coord.X != FCurrent.X || coord.Y != FCurrent.Y) SetCurrentCell(coord.X, coord.Y, true, true);
    if (FAnchor.X != coord.X || FAnchor.Y != coord.Y) SetAnchorCell(coord);
    // If the first scrollable cell moved, everything shifted, so the whole grid is repainted.
    if (LeftCol() != oldInfo.Horz.FirstGridCell || TopRow() != oldInfo.Vert.FirstGridCell) {
      InvalidateGrid();
    } else {
      // Only the area right of and below the smaller of the old and new last fully visible cells.
      TGridDrawInfo newInfo;
      CalcDrawInfo(newInfo);
      const int firstCol = std::min(oldInfo.Horz.LastFullVisibleCell, newInfo.Horz.LastFullVisibleCell);
      const int firstRow = std::min(oldInfo.Vert.LastFullVisibleCell, newInfo.Vert.LastFullVisibleCell);
      // Each strip runs from the edge of the column or row to the control's full Width and Height.
      vcl::TRect r = CellRect(firstCol, 0);
      r.Bottom = Height();
      r.Right = Width();
      vcl::TWinControl::InvalidateRect(r);
      r = CellRect(0, firstRow);
      r.Bottom = Height();
      r.Right = Width();
      vcl::TWinControl::InvalidateRect(r);
    }
    UpdateScrollRange();
    GridSizeChanged(oldColCount, oldRowCount);
  };
  // The new counts are set before doChange runs. If anything inside it throws, the old counts are
  // put back and doChange runs again to restore the tables and positions, then the error is
  // rethrown.
  FColCount = NewColCount;
  FRowCount = NewRowCount;
  try {
    doChange();
  } catch (...) {
    FColCount = oldColCount;
    FRowCount = oldRowCount;
    doChange();
    InvalidateGrid();
    throw;
  }
}

void TCustomGrid::InsertDeleteItems(int index, int amount, bool columns) {
  if (amount == 0) return;
  const int count = columns ? FColCount : FRowCount;
  // An index equal to count is accepted, so items can be appended.
  if (index < 0 || index > count) InvalidGridOp(SIndexOutOfRange);
  // A deletion must not run past the end or remove every item. Example: with count 5, index 3 and
  // amount -2, items 3 and 4 go and 3 + 2 = 5 passes; amount -3 gives 6 > 5 and fails.
  if (amount < 0 && (index - amount > count || count + amount < 1)) InvalidGridOp(STooManyDeleted);
  TGridExtents& table = columns ? FColWidths : FRowHeights;
  const int def = columns ? FDefaultColWidth : FDefaultRowHeight;
  int pixels = def * amount;
  if (amount < 0 && table.Present()) {
    pixels = 0;
    for (int i = index; i < index - amount; ++i) pixels -= table.Get(i);
  }
  (void)pixels;  // the area from the change on is painted again below
  const int oldColCount = FColCount, oldRowCount = FRowCount;
  // An absent table stays absent: every row or column, old or new, then has the default.
  if (table.Present()) table.Modify(index, amount, def);
  if (columns) {
    if (FTabStops.Present()) FTabStops.Modify(index, amount, 1);
    FColCount += amount;
    if (FFixedCols >= FColCount) FFixedCols = FColCount - 1;
  } else {
    FRowCount += amount;
    if (FFixedRows >= FRowCount) FFixedRows = FRowCount - 1;
  }
  // Positions inside a deleted range collapse to index, and positions after the changed range move
  // by amount; the result is then clamped to the scrollable range. Example: deleting 2 at index 3
  // moves position 6 to 4 and position 4 to 3; inserting 2 at index 3 moves position 3 to 5.
  auto shift = [&](int pos, int fixed, int newCount) {
    if (amount < 0 && pos >= index && pos < index - amount)
      pos = index;
    else if (pos >= index + (amount < 0 ? -amount : 0))
      pos += amount;
    return std::clamp(pos, fixed, newCount - 1);
  };
  TGridCoord current = FCurrent;
  if (columns) {
    current.X = shift(FCurrent.X, FFixedCols, FColCount);
    FAnchor.X = shift(FAnchor.X, FFixedCols, FColCount);
    FTopLeft.X = std::clamp(FTopLeft.X, FFixedCols, FColCount - 1);
  } else {
    current.Y = shift(FCurrent.Y, FFixedRows, FRowCount);
    FAnchor.Y = shift(FAnchor.Y, FFixedRows, FRowCount);
    FTopLeft.Y = std::clamp(FTopLeft.Y, FFixedRows, FRowCount - 1);
  }
  InvalidateGrid();
  UpdateScrollRange();
  GridSizeChanged(oldColCount, oldRowCount);
  // The anchor and top-left are assigned directly. The current cell goes through SetCurrentCell,
  // and only after the counts, scroll range and size notification are updated.
  if (current.X != FCurrent.X || current.Y != FCurrent.Y) SetCurrentCell(current.X, current.Y, true, true);
}

// ---- Extents -------------------------------------------------------------------------------------------
int TCustomGrid::GetColWidths(int index) const {
  // Without a table, or for an index out of range, every column reports the default width.
  if (!FColWidths.Present() || index < 0 || index >= FColCount) return FDefaultColWidth;
  if (index != FColCount - 1) return FColWidths.Get(index);
  // The last column gets the client width that the other columns leave, less 10. Example: client
  // width 300 and two earlier columns of 64 leave 172, giving 162. The computed value is also
  // written back to the table.
  int rest = ClientWidth();
  for (int i = 0; i < FColCount - 1; ++i) {
    if (rest < 0) {
      rest = 0;
      break;
    }
    rest -= FColWidths.Get(i);
  }
  const int width = rest - 10;
  if (width != FColWidths.Get(index)) FColWidths.Set(index, width);
  return width;
}

void TCustomGrid::SetColWidths(int index, int value) {
  if (index < 0 || index >= FColCount) InvalidGridOp(SIndexOutOfRange);
  // The table is created lazily on the first explicit width, filled with the default, so the other
  // columns keep their current value.
  if (!FColWidths.Present()) FColWidths.Create(FColCount, FDefaultColWidth);
  if (value == FColWidths.Get(index)) return;
  InvalidateGrid();
  FColWidths.Set(index, value);
  ColWidthsChanged();
}

int TCustomGrid::GetRowHeights(int index) const {
  // Like the column version, but with no special case for the last row.
  if (!FRowHeights.Present() || index < 0 || index >= FRowCount) return FDefaultRowHeight;
  return FRowHeights.Get(index);
}

void TCustomGrid::SetRowHeights(int index, int value) {
  if (index < 0 || index >= FRowCount) InvalidGridOp(SIndexOutOfRange);
  if (!FRowHeights.Present()) FRowHeights.Create(FRowCount, FDefaultRowHeight);
  if (value == FRowHeights.Get(index)) return;
  InvalidateGrid();
  FRowHeights.Set(index, value);
  RowHeightsChanged();
}

bool TCustomGrid::GetTabStops(int index) const {
  // Without a table, every column is a tab stop.
  if (!FTabStops.Present() || index < 0 || index >= FColCount) return true;
  return FTabStops.Get(index) != 0;
}

void TCustomGrid::SetTabStops(int index, bool value) {
  if (index < 0 || index >= FColCount) InvalidGridOp(SIndexOutOfRange);
  if (!FTabStops.Present()) FTabStops.Create(FColCount, 1);
  FTabStops.Set(index, value ? 1 : 0);
}

void TCustomGrid::SetDefaultColWidth(int value) {
  if (value == FDefaultColWidth) return;
  // All per-column widths are discarded, so every column takes the new default.
  FColWidths.Reset();
  FDefaultColWidth = value;
  ColWidthsChanged();
  InvalidateGrid();
}

void TCustomGrid::SetDefaultRowHeight(int value) {
  if (value == FDefaultRowHeight) return;
  FRowHeights.Reset();
  FDefaultRowHeight = value;
  RowHeightsChanged();
  InvalidateGrid();
}

void TCustomGrid::ColWidthsChanged() {
  UpdateScrollRange();
  UpdateEdit();
}

void TCustomGrid::RowHeightsChanged() {
  UpdateScrollRange();
  UpdateEdit();
}

void TCustomGrid::SetGridLineWidth(int value) {
  if (value == FGridLineWidth) return;
  // Negative widths are stored as 0.
  FGridLineWidth = std::max(0, value);
  UpdateScrollRange();
  InvalidateGrid();
}

// ---- Appearance ----------------------------------------------------------------------------------------
void TCustomGrid::SetOptions(TGridOptions value) {
  if (value == FOptions) return;
  // Row selection and an always-shown editor exclude each other, so goAlwaysShowEditor is dropped.
  if (value & goRowSelect) value &= ~TGridOptions(goAlwaysShowEditor);
  FOptions = value;
  // The editor is shown or hidden only while editor mode is off.
  if (!FEditorMode) {
    if (value & goAlwaysShowEditor)
      ShowEditor();
    else
      HideEditor();
  }
  // The current cell is re-applied under the new options.
  if (value & goRowSelect) SetCurrentCell(Col(), Row(), true, false);
  UpdateScrollRange();
  InvalidateGrid();
}

void TCustomGrid::SetFixedColor(vcl::TColor value) {
  if (value == FFixedColor) return;
  FFixedColor = value;
  InvalidateGrid();
}

void TCustomGrid::SetGradientStartColor(vcl::TColor value) {
  if (value == FGradientStartColor) return;
  FGradientStartColor = value;
  InvalidateGrid();
}

void TCustomGrid::SetGradientEndColor(vcl::TColor value) {
  if (value == FGradientEndColor) return;
  FGradientEndColor = value;
  InvalidateGrid();
}

void TCustomGrid::SetDrawingStyle(TGridDrawingStyle value) {
  if (value == FDrawingStyle) return;
  FDrawingStyle = value;
  UpdateDrawingStyle();
  InvalidateGrid();
}

void TCustomGrid::SetScrollBars(TGridScrollBars value) {
  if (value == FScrollBars) return;
  FScrollBars = value;
  // A bar that is no longer wanted gets a zero range, so it does not keep an old scroll range.
  if (value != ssBoth && value != ssHorizontal) FFrame->SetRange(SB_HORZ, 0);
  if (value != ssBoth && value != ssVertical) FFrame->SetRange(SB_VERT, 0);
  UpdateScrollRange();
}

void TCustomGrid::SetBorderStyle(TGridBorderStyle value) {
  if (value == FBorderStyle) return;
  FBorderStyle = value;
  FFrame->Layout();
}

void TCustomGrid::SetCtl3D(bool value) {
  if (value == FCtl3D) return;
  FCtl3D = value;
  FFrame->Layout();
  InvalidateGrid();
}

void TCustomGrid::CMFontChanged() {
  vcl::TCustomControl::CMFontChanged();
  // The in-place editor keeps the grid's font.
  if (FInplaceEdit) FInplaceEdit->SetFont(Font());
}

void TCustomGrid::CMVisibleChanged() {
  vcl::TCustomControl::CMVisibleChanged();
  UpdateScrollRange();
}

void TCustomGrid::BoundsChanged(const vcl::TRect& old) {
  vcl::TCustomControl::BoundsChanged(old);
  FFrame->Layout();
}

// ---- Current cell and scrolling position ---------------------------------------------------------------
void TCustomGrid::SetCol(int value) {
  // Moves go through FocusOnCell only when the column actually changes.
  if (value != Col()) FocusOnCell(value, Row(), true);
}

void TCustomGrid::SetRow(int value) {
  if (value != Row()) FocusOnCell(Col(), value, true);
}

void TCustomGrid::SetLeftCol(int value) {
  TGridDrawInfo info;
  CalcDrawInfo(info);
  // The left column is clamped between the fixed columns and the largest left column that
  // CalcMaxTopLeft reports for the last cell. The fixed bound is applied last, so it wins if the
  // two conflict.
  const int max = CalcMaxTopLeft({FColCount - 1, FRowCount - 1}, info).X;
  value = std::max(FFixedCols, std::min(value, max));
  if (value != FTopLeft.X) MoveTopLeft(value, TopRow());
}

void TCustomGrid::SetTopRow(int value) {
  TGridDrawInfo info;
  CalcDrawInfo(info);
  const int max = CalcMaxTopLeft({FColCount - 1, FRowCount - 1}, info).Y;
  value = std::max(FFixedRows, std::min(value, max));
  if (value != FTopLeft.Y) MoveTopLeft(LeftCol(), value);
}

TGridRect TCustomGrid::Selection() const {
  // The selection is the normalised rectangle spanned by the current cell and the anchor. Example:
  // current (5,2) and anchor (3,4) give (3,2)-(5,4).
  return {std::min(FCurrent.X, FAnchor.X), std::min(FCurrent.Y, FAnchor.Y), std::max(FCurrent.X, FAnchor.X),
          std::max(FCurrent.Y, FAnchor.Y)};
}

void TCustomGrid::SetSelection(const TGridRect& value) {
  auto inside = [this](int c, int r) { return c >= 0 && r >= 0 && c < FColCount && r < FRowCount; };
  // Both corners must lie inside the grid. MaySelectCell is not consulted here.
  if (!inside(value.Left, value.Top) || !inside(value.Right, value.Bottom)) InvalidGridOp(SIndexOutOfRange);
  const TGridRect old = Selection();
  // The anchor becomes the top-left corner and the current cell the bottom-right corner.
  FAnchor = value.TopLeft();
  FCurrent = value.BottomRight();
  InvalidateSelectionChange(old);
}

// ---- Geometry ------------------------------------------------------------------------------------------
int TCustomGrid::ClientWidth() const { return FViewport ? FViewport->width() : Width(); }
int TCustomGrid::ClientHeight() const { return FViewport ? FViewport->height() : Height(); }

void TCustomGrid::CalcDrawInfo(TGridDrawInfo& info) const { CalcDrawInfoXY(info, ClientWidth(), ClientHeight()); }

void TCustomGrid::CalcDrawInfoXY(TGridDrawInfo& info, int useWidth, int useHeight) const {
  // Lines between columns count toward the horizontal axis when either vertical-line option is
  // set. Otherwise they take no pixels.
  const int hLine = (FOptions & (goFixedVertLine | goVertLine)) ? FGridLineWidth : 0;
  const int vLine = (FOptions & (goFixedHorzLine | goHorzLine)) ? FGridLineWidth : 0;
  // The fixed part of each axis is computed first, then CalcAxis fills in the rest for the given
  // width or height.
  CalcFixedAxis(info.Horz, hLine, FFixedCols, FTopLeft.X, FColCount, [this](int i) { return GetColWidths(i); });
  CalcFixedAxis(info.Vert, vLine, FFixedRows, FTopLeft.Y, FRowCount, [this](int i) { return GetRowHeights(i); });
  CalcAxis(info.Horz, useWidth);
  CalcAxis(info.Vert, useHeight);
}

TGridCoord TCustomGrid::CalcMaxTopLeft(const TGridCoord& coord, const TGridDrawInfo& info) const {
  return {CalcMaxCell(info.Horz, coord.X), CalcMaxCell(info.Vert, coord.Y)};
}

TGridCoord TCustomGrid::MouseCoord(int X, int Y) const {
  TGridDrawInfo info;
  CalcDrawInfo(info);
  TGridCoord result{AxisCellAt(info.Horz, X), AxisCellAt(info.Vert, Y)};
  // A point that misses on either axis reports -1 for both coordinates.
  if (result.X < 0)
    result.Y = -1;
  else if (result.Y < 0)
    result.X = -1;
  return result;
}

vcl::TRect TCustomGrid::GridRectToScreenRect(const TGridRect& gridRect, bool includeLine) const {
  vcl::TRect screen;
  // An inverted rectangle gives an empty rectangle.
  if (gridRect.Left > gridRect.Right || gridRect.Top > gridRect.Bottom) return screen;
  TGridDrawInfo info;
  CalcDrawInfo(info);
  // The + 1 still admits the partly visible cell just after the last fully visible one.
  if (gridRect.Left > info.Horz.LastFullVisibleCell + 1) return screen;
  if (gridRect.Top > info.Vert.LastFullVisibleCell + 1) return screen;
  vcl::TRect r;
  if (!CalcAxisRect(info.Horz, gridRect.Left, gridRect.Right, includeLine, r.Left, r.Right)) return screen;
  if (!CalcAxisRect(info.Vert, gridRect.Top, gridRect.Bottom, includeLine, r.Top, r.Bottom)) return screen;
  return r;
}

vcl::TRect TCustomGrid::CellRect(int ACol, int ARow) const { return CellBlockRect(ACol, ARow, ACol, ARow); }

vcl::TRect TCustomGrid::CellBlockRect(int ALeft, int ATop, int ARight, int ABottom) const {
  return GridRectToScreenRect({ALeft, ATop, ARight, ABottom}, false);
}

int TCustomGrid::VisibleColCount() const {
  TGridDrawInfo info;
  CalcDrawInfo(info);
  // Example: LeftCol 2 with last fully visible column 6 gives 5.
  return info.Horz.LastFullVisibleCell - LeftCol() + 1;
}

int TCustomGrid::VisibleRowCount() const {
  TGridDrawInfo info;
  CalcDrawInfo(info);
  return info.Vert.LastFullVisibleCell - TopRow() + 1;
}

int TCustomGrid::GridWidth() const {
  TGridDrawInfo info;
  CalcDrawInfo(info);
  return info.Horz.GridBoundary;
}

int TCustomGrid::GridHeight() const {
  TGridDrawInfo info;
  CalcDrawInfo(info);
  return info.Vert.GridBoundary;
}

// ---- Invalidation --------------------------------------------------------------------------------------
void TCustomGrid::InvalidateRect(const TGridRect& rect) {
  // Grid lines are included, so the lines around the cells are painted again too.
  vcl::TWinControl::InvalidateRect(GridRectToScreenRect(rect, true));
}

void TCustomGrid::InvalidateCell(int ACol, int ARow) { InvalidateRect(TGridRect{ACol, ARow, ACol, ARow}); }

void TCustomGrid::RepaintCell(int ACol, int ARow) { InvalidateCell(ACol, ARow); }

// The row is repainted across every column, fixed ones included.
void TCustomGrid::RepaintRow(int ARow) { InvalidateRect(TGridRect{0, ARow, FColCount - 1, ARow}); }

void TCustomGrid::RepaintGrid() { InvalidateGrid(); }

void TCustomGrid::InvalidateSelectionChange(const TGridRect& OldSelection) {
  // Only the area covered by exactly one of the old and new selections is repainted. Example: rows
  // 1..3 growing to 1..4 repaints only row 4's strip.
  const vcl::TRect a = GridRectToScreenRect(OldSelection, true), b = GridRectToScreenRect(Selection(), true);
  const QRegion changed =
      QRegion(a.Left, a.Top, a.Width(), a.Height()).xored(QRegion(b.Left, b.Top, b.Width(), b.Height()));
  for (const QRect& r : changed) vcl::TWinControl::InvalidateRect(vcl::Bounds(r.x(), r.y(), r.width(), r.height()));
}

// ---- Relocation of rows and columns --------------------------------------------------------------------
namespace {
// The item at from lands at to, and items in between move one step to close the gap. Example: from
// 1 to 4 sends 1 to 4 and moves 2, 3 and 4 to 1, 2 and 3.
void MoveAdjust(int& pos, int from, int to) {
  if (pos == from) {
    pos = to;
    return;
  }
  const int lo = std::min(from, to), hi = std::max(from, to);
  if (pos >= lo && pos <= hi) pos += from > to ? 1 : -1;
}
}  // namespace

void TCustomGrid::RelocateColumn(int FromIndex, int ToIndex) {
  if (FromIndex < 0 || ToIndex < 0 || FromIndex >= FColCount || ToIndex >= FColCount) InvalidGridOp(SIndexOutOfRange);
  if (FromIndex == ToIndex) return;
  FColWidths.Move(FromIndex, ToIndex);
  FTabStops.Move(FromIndex, ToIndex);
  // Current cell, anchor and editor column follow the moved column. An editor column of -1 means
  // there is no editor column and is left alone.
  MoveAdjust(FCurrent.X, FromIndex, ToIndex);
  MoveAdjust(FAnchor.X, FromIndex, ToIndex);
  if (FInplaceCol >= 0) MoveAdjust(FInplaceCol, FromIndex, ToIndex);
  InvalidateRect(TGridRect{std::min(FromIndex, ToIndex), 0, std::max(FromIndex, ToIndex), FRowCount - 1});
  // The watch notes whether ColumnMoved's handler destroyed the grid; if so, no member is touched
  // afterwards.
  vcl::TComponentWatch watch(this);
  ColumnMoved(FromIndex, ToIndex);
  if (!watch.Alive()) return;
  if (FColWidths.Present()) ColWidthsChanged();
  UpdateEdit();
}

void TCustomGrid::RelocateRow(int FromIndex, int ToIndex) {
  if (FromIndex < 0 || ToIndex < 0 || FromIndex >= FRowCount || ToIndex >= FRowCount) InvalidGridOp(SIndexOutOfRange);
  if (FromIndex == ToIndex) return;
  FRowHeights.Move(FromIndex, ToIndex);
  MoveAdjust(FCurrent.Y, FromIndex, ToIndex);
  MoveAdjust(FAnchor.Y, FromIndex, ToIndex);
  if (FInplaceRow >= 0) MoveAdjust(FInplaceRow, FromIndex, ToIndex);
  vcl::TComponentWatch watch(this);
  RowRelocated(FromIndex, ToIndex);
  if (!watch.Alive()) return;
  if (FRowHeights.Present()) RowHeightsChanged();
  UpdateEdit();
}

void TCustomGrid::RemoveColumn(int ACol) {
  // The column is moved to the end first, so shrinking the count drops it.
  RelocateColumn(ACol, FColCount - 1);
  SetColCount(FColCount - 1);
}

void TCustomGrid::RemoveRow(int ARow) {
  RelocateRow(ARow, FRowCount - 1);
  SetRowCount(FRowCount - 1);
}

// By default every cell may be selected.
bool TCustomGrid::MaySelectCell(int, int) { return true; }

// ---- Stored form ---------------------------------------------------------------------------------------
void TCustomGrid::DefineProperties(TGridFiler& filer) {
  // With SaveCellExtents off, no extents are stored at all.
  if (!SaveCellExtents) return;
  const auto* ancestor = dynamic_cast<const TCustomGrid*>(filer.Ancestor);
  // Against an ancestor, a table is written only when it differs from the ancestor's. Without an
  // ancestor, it is written only when it exists.
  const bool colWidths = ancestor ? !(ancestor->FColWidths == FColWidths) : FColWidths.Present();
  const bool rowHeights = ancestor ? !(ancestor->FRowHeights == FRowHeights) : FRowHeights.Present();
  filer.DefineProperty(
      "ColWidths",
      [this](TGridReader& r) {
        r.ReadListBegin();
        // One value is read per current column, so ColCount must already be loaded. Each value
        // goes through SetColWidths, which creates the table and invalidates.
        for (int i = 0; i < FColCount; ++i) SetColWidths(i, r.ReadInteger());
        r.ReadListEnd();
      },
      [this](TGridWriter& w) {
        w.WriteListBegin();
        // Values are written through GetColWidths, so the last column stores its computed width.
        for (int i = 0; i < FColCount; ++i) w.WriteInteger(GetColWidths(i));
        w.WriteListEnd();
      },
      colWidths);
  filer.DefineProperty(
      "RowHeights",
      [this](TGridReader& r) {
        r.ReadListBegin();
        // Like the widths, one value is read per current row through SetRowHeights.
        for (int i = 0; i < FRowCount; ++i) SetRowHeights(i, r.ReadInteger());
        r.ReadListEnd();
      },
      [this](TGridWriter& w) {
        w.WriteListBegin();
        for (int i = 0; i < FRowCount; ++i) w.WriteInteger(GetRowHeights(i));
        w.WriteListEnd();
      },
      rowHeights);
}

}  // namespace lumora
