#pragma once
// The geometry of one grid axis (columns across, rows down), free of any toolkit: where the fixed cells end,
// which scrolling cells are fully visible, the largest top-left cell, hit tests, cell edges, the sizing zones
// and the 0..127 scroll-bar scale. The grid computes one of these per axis for painting and hit testing.
#include <functional>

namespace lumora {

struct TGridAxisDrawInfo {
  int EffectiveLineWidth = 0;  // the grid line width when the axis draws lines, else 0
  int FixedBoundary = 0;       // end of the fixed cells (extent + line width summed)
  int GridBoundary = 0;        // end of the last cell drawn, or the grid extent when a cell overflows
  int GridExtent = 0;          // client width or height
  int LastFullVisibleCell = 0;
  int FullVisBoundary = 0;
  int FixedCellCount = 0;
  int FirstGridCell = 0;  // LeftCol or TopRow
  int GridCellCount = 0;  // ColCount or RowCount
  std::function<int(int)> GetExtent;
};

struct TGridDrawInfo {
  TGridAxisDrawInfo Horz;
  TGridAxisDrawInfo Vert;
};

// The fixed part: line width in effect, fixed boundary and the counts.
void CalcFixedAxis(TGridAxisDrawInfo& axis, int lineWidth, int fixedCount, int firstCell, int cellCount,
                   std::function<int(int)> getExtent);
// The visible part for an axis extent: grid boundary, last fully visible cell and its boundary.
void CalcAxis(TGridAxisDrawInfo& axis, int useExtent);
// The largest first scrolling cell that still shows cell `start` (walking back to the fixed cells).
int CalcMaxCell(const TGridAxisDrawInfo& axis, int start);
// The cell at a pixel position: among the fixed cells before the fixed boundary, else among the scrolling
// cells from the first one; -1 when none.
int AxisCellAt(const TGridAxisDrawInfo& axis, int pos);
// The pixel position where cell `line` starts; 0 when it lies beyond the extent.
int AxisLinePos(const TGridAxisDrawInfo& axis, int line);
// Screen edges of the cells min .. max; false (and nothing written) when the block lies among the scrolled-
// away cells. The trailing line width is added when includeLine.
bool CalcAxisRect(const TGridAxisDrawInfo& axis, int min, int max, bool includeLine, int& screenMin, int& screenMax);

// A border under the pointer: which cell ends there, the border position and the pointer's offset from it.
struct TAxisSizingHit {
  bool Hit = false;
  int Index = -1;
  int SizingPos = 0;
  int SizingOfs = 0;
};
// The zone around each cell end is 7 pixels (or the line width when larger), starting (7 - line width) / 2
// before the end; the cells are tried from the first scrolling one up to the grid boundary, and when the cells
// fill the extent the last pixels before the edge size the cell after the last fully visible one.
TAxisSizingHit CalcAxisSizing(const TGridAxisDrawInfo& axis, int pos);

// The sum of extent + line width of the cells from the first scrolling cell up to (not including) index,
// plus the fixed boundary: where a scrolling cell starts, however far beyond the extent.
int AxisCellStart(const TGridAxisDrawInfo& axis, int index);

// The 0..127 position of a multi-cell axis: (topLeft - fixed) x 127 / (maxTopLeft - fixed), rounded; -1 when
// the divisor is 0 (the bar then has the range 0..0).
int ScrollPosFromTopLeft(int topLeft, int fixedCount, int maxTopLeft);
// The first scrolling cell for a thumb position: fixed + position x (max - fixed) / 127, rounded.
int TopLeftFromScrollPos(int position, int fixedCount, int maxTopLeft);

}  // namespace lumora
