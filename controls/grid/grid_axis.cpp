/*
 * These functions compute one grid axis in two steps. CalcFixedAxis must run first: it stores the
 * line width, counts, first scrolling cell, fixed boundary and the extent callback. CalcAxis then
 * fills in the visible part for a client extent. The remaining functions only read that struct.
 * Each one walks the cells, adding extent plus line width per cell, to turn cells into pixels or
 * pixels into cells. The two scroll-bar conversions depend only on the counts.
 */
#include "controls/grid/grid_axis.h"

#include "platform/vcl/types.h"

namespace lumora {

void CalcFixedAxis(TGridAxisDrawInfo& axis, int lineWidth, int fixedCount, int firstCell, int cellCount,
                   std::function<int(int)> getExtent) {
  axis.EffectiveLineWidth = lineWidth;
  axis.FixedBoundary = 0;
  // Each fixed cell adds its extent plus one line, so two fixed cells of 24 with lines of 1 end at
  // 50.
  for (int i = 0; i < fixedCount; ++i) axis.FixedBoundary += getExtent(i) + lineWidth;
  axis.FixedCellCount = fixedCount;
  axis.FirstGridCell = firstCell;
  axis.GridCellCount = cellCount;
  // getExtent is used for the fixed cells before it is moved into the struct. Every later function
  // calls it through GetExtent.
  axis.GetExtent = std::move(getExtent);
}

void CalcAxis(TGridAxisDrawInfo& axis, int useExtent) {
  axis.GridExtent = useExtent;
  axis.GridBoundary = axis.FixedBoundary;
  axis.FullVisBoundary = axis.FixedBoundary;
  // This starts at the first scrolling cell even if that cell overflows. A single cell wider than
  // the area is then still named the last one in full.
  axis.LastFullVisibleCell = axis.FirstGridCell;
  for (int i = axis.FirstGridCell; i < axis.GridCellCount; ++i) {
    axis.GridBoundary += axis.GetExtent(i) + axis.EffectiveLineWidth;
    // The trailing line may fall past the extent by its own width. With extent 90 and lines of 1,
    // a row ending at 100 exceeds 91, so the boundary becomes 90.
    if (axis.GridBoundary > axis.GridExtent + axis.EffectiveLineWidth) {
      axis.GridBoundary = axis.GridExtent;
      break;
    }
    axis.LastFullVisibleCell = i;
    axis.FullVisBoundary = axis.GridBoundary;
  }
}

int CalcMaxCell(const TGridAxisDrawInfo& axis, int start) {
  int result = start;
  // The walk starts one line past the extent and moves back, subtracting each cell with its line.
  // With ten 24-pixel rows, one fixed row and 100 pixels: 101 − 25 − 25 − 25 leaves 26, which is
  // at least 25, keeping rows 9, 8 and 7. Row 6 leaves 1, so the result is 7.
  int line = axis.GridExtent + axis.EffectiveLineWidth;
  for (int i = start; i >= axis.FixedCellCount; --i) {
    const int extent = axis.GetExtent(i);
    // Cells with an extent of 0 or less take no room and are skipped.
    if (extent <= 0) continue;
    line -= extent + axis.EffectiveLineWidth;
    if (line < axis.FixedBoundary) {
      // When start is hidden and no cell before it fit, the cell that overflows is returned
      // instead of the hidden start.
      if (result == start && axis.GetExtent(start) <= 0) result = i;
      break;
    }
    result = i;
  }
  return result;
}

int AxisCellAt(const TGridAxisDrawInfo& axis, int pos) {
  int start, stop, line;
  // Positions before the fixed boundary, negative ones included, are searched among the fixed
  // cells. With no fixed cells, stop is −1 and the loop finds nothing.
  if (pos < axis.FixedBoundary) {
    start = 0;
    stop = axis.FixedCellCount - 1;
    line = 0;
  } else {
    start = axis.FirstGridCell;
    stop = axis.GridCellCount - 1;
    line = axis.FixedBoundary;
  }
  for (int i = start; i <= stop; ++i) {
    line += axis.GetExtent(i) + axis.EffectiveLineWidth;
    // Each cell owns its trailing line. With 24-pixel rows and lines of 1, position 24 is still
    // row 0 and 25 is row 1.
    if (pos < line) return i;
  }
  return -1;
}

int AxisLinePos(const TGridAxisDrawInfo& axis, int line) {
  int result = 0;
  int start;
  if (line < axis.FixedCellCount) {
    start = 0;
  } else {
    // A cell among the scrolled-away ones keeps 0, because the loop from FirstGridCell never runs.
    if (line >= axis.FirstGridCell) result = axis.FixedBoundary;
    start = axis.FirstGridCell;
  }
  for (int i = start; i < line; ++i) {
    result += axis.GetExtent(i) + axis.EffectiveLineWidth;
    // As soon as the running sum passes the extent, the result is 0, the same value that cell 0
    // starts at.
    if (result > axis.GridExtent) return 0;
  }
  return result;
}

bool CalcAxisRect(const TGridAxisDrawInfo& axis, int min, int max, bool includeLine, int& screenMin, int& screenMax) {
  // A block that starts among the scrolled-away cells is cut to start at the first scrolling cell.
  // It is dropped if it also ends there.
  if (min >= axis.FixedCellCount && min < axis.FirstGridCell) {
    if (max < axis.FirstGridCell) return false;
    min = axis.FirstGridCell;
  }
  // The block is cut to the next, partly visible cell. It goes back one more cell if that next
  // cell starts beyond the extent.
  if (max > axis.LastFullVisibleCell) {
    max = axis.LastFullVisibleCell;
    if (max < axis.GridCellCount - 1) ++max;
    if (AxisLinePos(axis, max) == 0) --max;
  }
  // A block that starts beyond the extent (after a first scrolling cell wider than the area) is not visible.
  int start = min < axis.FixedCellCount ? 0 : axis.FixedBoundary;
  for (int i = min < axis.FixedCellCount ? 0 : axis.FirstGridCell; i < min; ++i)
    start += axis.GetExtent(i) + axis.EffectiveLineWidth;
  if (start >= axis.GridExtent) return false;
  screenMin = AxisLinePos(axis, min);
  screenMax = AxisLinePos(axis, max);
  // A 0 here means max starts beyond the extent, so the block ends one cell width after min.
  if (screenMax == 0)
    screenMax = screenMin + axis.GetExtent(min);
  else
    screenMax += axis.GetExtent(max);
  // Row 5 starts at 75 with extent 90, and 75 + 24 = 99 is clipped to 90.
  if (screenMax > axis.GridExtent) screenMax = axis.GridExtent;
  if (includeLine) screenMax += axis.EffectiveLineWidth;
  return true;
}

TAxisSizingHit CalcAxisSizing(const TGridAxisDrawInfo& axis, int pos) {
  TAxisSizingHit hit;
  int line = axis.FixedBoundary;
  int range = axis.EffectiveLineWidth;
  int back = 0;
  // With lines of 1, back is 3 and the zone runs from the cell end − 3 to the cell end + 4, for a
  // cell ending at 49 that is 46 to 53.
  if (range < 7) {
    range = 7;
    back = (range - axis.EffectiveLineWidth) >> 1;
  }
  for (int i = axis.FirstGridCell; i < axis.GridCellCount; ++i) {
    line += axis.GetExtent(i);
    // Here line is the cell's end before its trailing line. Cells ending past the grid boundary
    // are never sized.
    if (line > axis.GridBoundary) break;
    if (pos >= line - back && pos <= line - back + range) {
      // SizingOfs is the cell end minus the pointer: 3 at 46 and −4 at 53 for an end at 49.
      hit = {true, i, line, line - pos};
      return hit;
    }
    line += axis.EffectiveLineWidth;
  }
  // This applies only when a cell overflowed, so GridBoundary was clipped to the extent.
  if (axis.GridBoundary == axis.GridExtent && pos >= axis.GridExtent - back && pos <= axis.GridExtent)
    hit = {true, axis.LastFullVisibleCell + 1, axis.GridExtent, axis.GridExtent - pos};
  return hit;
}

int AxisCellStart(const TGridAxisDrawInfo& axis, int index) {
  int result = axis.FixedBoundary;
  for (int i = axis.FirstGridCell; i < index; ++i) result += axis.GetExtent(i) + axis.EffectiveLineWidth;
  return result;
}

int ScrollPosFromTopLeft(int topLeft, int fixedCount, int maxTopLeft) {
  // With topLeft 25001, one fixed row and max 99977: 25000 × 127 / 99976 ≈ 31.76, giving 32.
  return vcl::MulDiv(topLeft - fixedCount, 127, maxTopLeft - fixedCount);
}

int TopLeftFromScrollPos(int position, int fixedCount, int maxTopLeft) {
  // Position 32 gives 1 + 32 × 99976 / 127 ≈ 1 + 25190.8, so the top row is 25192.
  return fixedCount + vcl::MulDiv(position, maxTopLeft - fixedCount, 127);
}

}  // namespace lumora
