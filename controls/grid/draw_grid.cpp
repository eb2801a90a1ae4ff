/*
 * Each overridable hook of the grid forwards to its public event through vcl::CallEvent. Each
 * query starts from its own default: selectable, and an empty mask or text. The result is whatever
 * that local holds once the call returns.
 */
#include "controls/grid/draw_grid.h"

namespace lumora {

void TCustomDrawGrid::MouseToCell(int X, int Y, int& ACol, int& ARow) const {
  // MouseCoord gives the cell as a coordinate pair, with X as the column and Y as the row.
  const TGridCoord coord = MouseCoord(X, Y);
  ACol = coord.X;
  ARow = coord.Y;
}

bool TCustomDrawGrid::MaySelectCell(int ACol, int ARow) {
  // The result stays true unless the OnSelectCell call writes false into canSelect.
  bool canSelect = true;
  vcl::CallEvent(OnSelectCell, this, ACol, ARow, canSelect);
  return canSelect;
}

std::string TCustomDrawGrid::EditorMaskFor(int ACol, int ARow) {
  std::string value;
  vcl::CallEvent(OnGetEditMask, this, ACol, ARow, value);
  return value;
}

std::string TCustomDrawGrid::EditorTextFor(int ACol, int ARow) {
  std::string value;
  vcl::CallEvent(OnGetEditText, this, ACol, ARow, value);
  return value;
}

void TCustomDrawGrid::StoreEditorText(int ACol, int ARow, const std::string& value) {
  vcl::CallEvent(OnSetEditText, this, ACol, ARow, value);
}

void TCustomDrawGrid::ColumnMoved(int FromIndex, int ToIndex) {
  vcl::CallEvent(OnColumnMoved, this, FromIndex, ToIndex);
}

void TCustomDrawGrid::RowRelocated(int FromIndex, int ToIndex) { vcl::CallEvent(OnRowMoved, this, FromIndex, ToIndex); }

void TCustomDrawGrid::FirstVisibleCellChanged() {
  // The base class's own handling returns before OnTopLeftChanged is raised.
  TCustomGrid::FirstVisibleCellChanged();
  vcl::CallEvent(OnTopLeftChanged, this);
}

void TCustomDrawGrid::FixedCellClicked(int ACol, int ARow) { vcl::CallEvent(OnFixedCellClick, this, ACol, ARow); }

void TCustomDrawGrid::PaintCell(int ACol, int ARow, vcl::TRect ARect, TGridDrawState AState) {
  vcl::CallEvent(OnDrawCell, this, ACol, ARow, ARect, AState);
}

}  // namespace lumora
