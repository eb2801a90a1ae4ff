// Scrolling of the grid: the top-left cell, the two scroll bars on their 0..127 scale (pixels for a grid of
// one column), the scroll commands and the scrolling of the window contents.
#include <QScrollBar>
#include <algorithm>

#include "controls/grid/custom_grid.h"
#include "controls/grid/grid_widget.h"
#include "controls/grid/inplace_edit.h"
#include "platform/vcl/screen.h"

namespace lumora {

namespace {
bool IsHorzBar(TGridScrollBars bars) { return bars == ssHorizontal || bars == ssBoth; }
bool IsVertBar(TGridScrollBars bars) { return bars == ssVertical || bars == ssBoth; }
}  // namespace

// Scrolls just enough to show coord. Nothing happens when coord already lies between the top-left
// and the last fully visible cell on both axes. Otherwise each axis moves on its own: to coord
// when it lies before the view, to CalcMaxTopLeft's value when it lies after.
void TCustomGrid::ClampInView(const TGridCoord& coord) {
  TGridDrawInfo info;
  CalcDrawInfo(info);
  if (coord.X <= info.Horz.LastFullVisibleCell && coord.Y <= info.Vert.LastFullVisibleCell && coord.X >= LeftCol() &&
      coord.Y >= TopRow())
    return;
  const TGridCoord oldTopLeft = FTopLeft;
  const TGridCoord max = CalcMaxTopLeft(coord, info);
  if (coord.X < LeftCol())
    FTopLeft.X = coord.X;
  else if (coord.X > info.Horz.LastFullVisibleCell)
    FTopLeft.X = max.X;
  if (coord.Y < TopRow())
    FTopLeft.Y = coord.Y;
  else if (coord.Y > info.Vert.LastFullVisibleCell)
    FTopLeft.Y = max.Y;
  // A fixed cell in view needs no scrolling: the first scrolling cell never goes among the fixed ones.
  FTopLeft.X = std::max(FTopLeft.X, FFixedCols);
  FTopLeft.Y = std::max(FTopLeft.Y, FFixedRows);
  // TopLeftMoved runs only on a real change; it updates the bars and scrolls the pixels.
  if (FTopLeft.X != oldTopLeft.X || FTopLeft.Y != oldTopLeft.Y) TopLeftMoved(oldTopLeft);
}

// ---- Top-left and scrolling ----------------------------------------------------------------------------
void TCustomGrid::MoveTopLeft(int ALeft, int ATop) {
  // An unchanged position causes no scroll bar update and no scrolling.
  if (ALeft == FTopLeft.X && ATop == FTopLeft.Y) return;
  const TGridCoord old = FTopLeft;
  FTopLeft = {ALeft, ATop};
  TopLeftMoved(old);
}

// Keeps the bars, the pixels and the editor in step with a new top-left. The bars update first,
// then the window contents move by the pixel distance, then the editor is repositioned.
void TCustomGrid::TopLeftMoved(const TGridCoord& OldTopLeft) {
  UpdateScrollPos();
  TGridDrawInfo info;
  CalcDrawInfo(info);
  // The distance between the old and new top-left cells; more than the scrolling area repaints it all.
  auto calcScroll = [this](const TGridAxisDrawInfo& axis, int oldPos, int curPos, int& amount) {
    const int start = std::min(oldPos, curPos), stop = std::max(oldPos, curPos);
    amount = 0;
    for (int i = start; i < stop; ++i) {
      amount += axis.GetExtent(i) + axis.EffectiveLineWidth;
      // Once the distance exceeds the scrolling area, nothing visible can be reused, so the whole
      // grid is invalidated and no scroll happens. The && below then skips the vertical axis as
      // well.
      if (amount > axis.GridBoundary - axis.FixedBoundary) {
        InvalidateGrid();
        return false;
      }
    }
    // Moving forward shifts the contents toward the origin. From column 1 to column 3, with
    // 64-pixel columns and 1-pixel lines, the amount is -130.
    if (oldPos < curPos) amount = -amount;
    return true;
  };
  int dx = 0, dy = 0;
  if (calcScroll(info.Horz, OldTopLeft.X, FTopLeft.X, dx) && calcScroll(info.Vert, OldTopLeft.Y, FTopLeft.Y, dy))
    ScrollDataInfo(dx, dy, info);
  FirstVisibleCellChanged();
}

// Moves already painted pixels in the viewport. A scroll along one axis also moves that axis's
// fixed headers. A scroll along both moves the fixed rows only sideways, the fixed columns only up
// and down, and the cells both ways, so the fixed corner stays put.
void TCustomGrid::ScrollDataInfo(int DX, int DY, const TGridDrawInfo& info) {
  auto scroll = [this](int dx, int dy, const vcl::TRect& area) {
    if (area.IsEmpty() || (dx == 0 && dy == 0)) return;
    FViewport->scroll(dx, dy, QRect(area.Left, area.Top, area.Width(), area.Height()));
  };
  const int hx = info.Horz.GridExtent, vy = info.Vert.GridExtent;
  if (DY == 0) {
    scroll(DX, 0, {info.Horz.FixedBoundary, 0, hx, vy});
  } else if (DX == 0) {
    scroll(0, DY, {0, info.Vert.FixedBoundary, hx, vy});
  } else {
    scroll(DX, 0, {info.Horz.FixedBoundary, 0, hx, info.Vert.FixedBoundary});
    scroll(0, DY, {0, info.Vert.FixedBoundary, info.Horz.FixedBoundary, vy});
    scroll(DX, DY, {info.Horz.FixedBoundary, info.Vert.FixedBoundary, hx, vy});
  }
  // With row selection, the selected cells are invalidated after the move.
  if (FOptions & goRowSelect) InvalidateRect(Selection());
  ContentsScrolled();
}

void TCustomGrid::FirstVisibleCellChanged() {
  if (FEditorMode && FInplaceEdit) FInplaceEdit->UpdateLoc(CellRect(Col(), Row()));
}

// A bar counts as visible when FScrollBars includes it and its maximum is above 0; any other code
// asks whether both bars are visible.
bool TCustomGrid::ScrollBarVisible(int code) const {
  const bool horz = IsHorzBar(FScrollBars) && FFrame->Bar(SB_HORZ)->maximum() > 0;
  const bool vert = IsVertBar(FScrollBars) && FFrame->Bar(SB_VERT)->maximum() > 0;
  if (code == SB_HORZ) return horz;
  if (code == SB_VERT) return vert;
  return FScrollBars == ssBoth && horz && vert;
}

int TCustomGrid::ScrollBarPos(int bar) const { return FFrame->Bar(bar)->value(); }
int TCustomGrid::ScrollBarMax(int bar) const { return FFrame->Bar(bar)->maximum(); }

void TCustomGrid::UpdateScrollRange() {
  // FUpdatingScrollRange blocks re-entry while the ranges change.
  if (FScrollBars == ssNone || FUpdatingScrollRange || !FFrame) return;
  // The vertical bar's width is used for both bars.
  const int ext = vcl::GetSystemMetrics(vcl::SM_CXVSCROLL);
  // The client size as if no bar were shown.
  int gridW = ClientWidth(), gridH = ClientHeight();
  if (ScrollBarVisible(SB_HORZ)) gridH += ext;
  if (ScrollBarVisible(SB_VERT)) gridW += ext;
  const TGridCoord oldTopLeft = FTopLeft;
  const TGridScrollBars bars = FScrollBars;
  FUpdatingScrollRange = true;
  auto maxTopLeft = [&] {
    TGridDrawInfo info;
    CalcDrawInfoXY(info, gridW, gridH);
    return CalcMaxTopLeft({FColCount - 1, FRowCount - 1}, info);
  };
  auto setHorz = [&] {
    if (!IsHorzBar(bars)) return;
    if (FColCount == 1) {
      // With one column, the range is the column's overflow in pixels.
      FFrame->SetRange(SB_HORZ, std::max(0, GetColWidths(0) - ClientWidth()));
      return;
    }
    const int max = maxTopLeft().X;
    // With several columns, the range is 127 when the grid can scroll past the fixed columns and 0
    // otherwise. A top-left beyond the new maximum is pulled back, but never below the fixed
    // cells.
    FFrame->SetRange(SB_HORZ, FFixedCols < max ? 127 : 0);
    if (oldTopLeft.X > max) FTopLeft.X = std::max(max, FFixedCols);
  };
  auto setVert = [&] {
    if (!IsVertBar(bars)) return;
    const int max = maxTopLeft().Y;
    FFrame->SetRange(SB_VERT, FFixedRows < max ? 127 : 0);
    if (oldTopLeft.Y > max) FTopLeft.Y = std::max(max, FFixedRows);
  };
  // The horizontal bar is set first. The vertical bar is then sized against the resulting client
  // height, and if that changes the client width, the horizontal range is computed again.
  try {
    setHorz();
    gridH = ClientHeight();
    setVert();
    if (gridW != ClientWidth()) {
      gridW = ClientWidth();
      setHorz();
    }
  } catch (...) {
    FUpdatingScrollRange = false;
    throw;
  }
  FUpdatingScrollRange = false;
  UpdateScrollPos();
  if (FTopLeft.X != oldTopLeft.X || FTopLeft.Y != oldTopLeft.Y) TopLeftMoved(oldTopLeft);
}

void TCustomGrid::UpdateScrollPos() {
  if (FScrollBars == ssNone || !FFrame) return;
  TGridDrawInfo info;
  CalcDrawInfo(info);
  const TGridCoord max = CalcMaxTopLeft({FColCount - 1, FRowCount - 1}, info);
  auto setScroll = [this](int bar, int value) {
    // The bar keeps positions inside its range, as the system's bars do.
    FFrame->SetPosition(bar, std::clamp(value, 0, FFrame->Bar(bar)->maximum()));
  };
  if (IsHorzBar(FScrollBars)) {
    if (FColCount == 1) {
      const int colWidth = GetColWidths(info.Horz.FirstGridCell);
      const int gridSpace = ClientWidth() - info.Horz.FixedBoundary;
      // When the column's remaining width no longer fills the space, ModifyScrollBar receives a
      // thumb position that reduces the offset.
      if (FColOffset > 0 && gridSpace > colWidth - FColOffset)
        ModifyScrollBar(SB_HORZ, SB_THUMBPOSITION, std::max(0, colWidth - gridSpace));
      else
        setScroll(SB_HORZ, FColOffset);
    } else {
      setScroll(SB_HORZ, ScrollPosFromTopLeft(FTopLeft.X, FFixedCols, max.X));
    }
  }
  if (IsVertBar(FScrollBars)) setScroll(SB_VERT, ScrollPosFromTopLeft(FTopLeft.Y, FFixedRows, max.Y));
}

void TCustomGrid::WMHScroll(int code, int pos) { ModifyScrollBar(SB_HORZ, code, pos); }
void TCustomGrid::WMVScroll(int code, int pos) { ModifyScrollBar(SB_VERT, code, pos); }

void TCustomGrid::ModifyScrollBar(int ScrollBar, int ScrollCode, int Pos) {
  // Scrolling first takes focus if the grid can take it. SetFocus may lead to the grid's
  // destruction, which the watch checks before going on.
  if (Visible() && Showing() && InputAllowed() && TabStop && !Focused()) {
    vcl::TComponentWatch watch(this);
    SetFocus();
    if (!watch.Alive()) return;
  }
  TGridDrawInfo info;
  CalcDrawInfo(info);
  const bool horz = ScrollBar == SB_HORZ;
  // Thumb tracking moves the view only with goThumbTracking; other codes ignore Pos.
  const bool thumb = ScrollCode == SB_THUMBPOSITION || (ScrollCode == SB_THUMBTRACK && (FOptions & goThumbTracking));
  if (horz && FColCount == 1) {
    // One column scrolls by pixels.
    const int colWidth = GetColWidths(info.Horz.FirstGridCell);
    const int gridSpace = ClientWidth() - info.Horz.FixedBoundary;
    const int largest = std::max(0, colWidth - gridSpace);
    int offset = FColOffset;
    switch (ScrollCode) {
      // Line steps move by the width of "0" in the canvas font; page steps move by the visible
      // space.
      case SB_LINEUP: offset -= Canvas().TextWidth("0"); break;
      case SB_LINEDOWN: offset += Canvas().TextWidth("0"); break;
      case SB_PAGEUP: offset -= gridSpace; break;
      case SB_PAGEDOWN: offset += gridSpace; break;
      case SB_TOP: offset = largest; break;
      case SB_BOTTOM: offset = 0; break;
      default:
        if (thumb) offset = Pos;
        break;
    }
    offset = std::clamp(offset, 0, largest);
    if (offset != FColOffset) {
      const int old = FColOffset;
      FColOffset = offset;
      // When the offset shrinks, DX is positive and the contents move right.
      ScrollDataInfo(old - offset, 0, info);
      InvalidateRect(TGridRect{0, 0, 0, FFixedRows});
      UpdateScrollPos();
    }
    return;
  }
  const TGridCoord max = CalcMaxTopLeft({FColCount - 1, FRowCount - 1}, info);
  // lo and hi bound the first scrolling cell, between the fixed count and the maximum top-left.
  const int lo = horz ? FFixedCols : FFixedRows, hi = horz ? max.X : max.Y;
  const int first = horz ? FTopLeft.X : FTopLeft.Y;
  auto pageUp = [&] {
    const TGridCoord m = CalcMaxTopLeft(FTopLeft, info);
    return std::max(1, first - (horz ? m.X : m.Y));
  };
  auto pageDown = [&] {
    return std::max(1, (horz ? info.Horz.LastFullVisibleCell : info.Vert.LastFullVisibleCell) - first);
  };
  auto step = [&](int value) {
    switch (ScrollCode) {
      case SB_LINEUP: return value - 1;
      case SB_LINEDOWN: return value + 1;
      case SB_PAGEUP: return value - pageUp();
      case SB_PAGEDOWN: return value + pageDown();
      case SB_BOTTOM: return hi;
      case SB_TOP: return lo;
      // Thumb positions map from the 0..127 scale to a cell between lo and hi.
      default: return thumb ? TopLeftFromScrollPos(std::clamp(Pos, 0, 127), lo, hi) : value;
    }
  };
  auto extent = [&](int i) { return horz ? GetColWidths(i) : GetRowHeights(i); };
  int value = first, before;
  // Hidden cells (no extent) between the ends are stepped over.
  do {
    before = value;
    value = step(value);
  } while (!(value <= lo || value >= hi || extent(value) > 0 || before == value));
  // Steps may overshoot either end, so the result is clamped to lo..hi before moving.
  value = std::max(lo, std::min(hi, value));
  if (value != first) {
    if (horz)
      MoveTopLeft(value, FTopLeft.Y);
    else
      MoveTopLeft(FTopLeft.X, value);
  }
}

}  // namespace lumora
