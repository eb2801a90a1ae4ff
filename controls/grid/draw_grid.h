/*
 * This header declares a grid whose protected hooks each override a TCustomGrid method and call
 * exactly one of the public event fields below. It also declares TDrawGrid, which adds nothing but
 * a constructor. Cells are drawn, selected and edited only through those events.
 */
#pragma once
// TCustomDrawGrid and TDrawGrid: the grid with its cells drawn, selected and edited through events.
#include "controls/grid/custom_grid.h"

namespace lumora {

class TCustomDrawGrid : public TCustomGrid {
 public:
  explicit TCustomDrawGrid(vcl::TComponent* AOwner) : TCustomGrid(AOwner) {}
  void MouseToCell(int X, int Y, int& ACol, int& ARow) const;

  // The events are plain public fields, assigned directly by users. The .cpp overrides read them
  // when the base grid calls its hooks.
  TMovedEvent OnColumnMoved;
  TDrawCellEvent OnDrawCell;
  TGetEditEvent OnGetEditMask;
  TGetEditEvent OnGetEditText;
  TMovedEvent OnRowMoved;
  TSelectCellEvent OnSelectCell;
  TSetEditEvent OnSetEditText;
  vcl::TNotifyEvent OnTopLeftChanged;
  TFixedCellClickEvent OnFixedCellClick;

 protected:
  bool MaySelectCell(int ACol, int ARow) override;
  std::string EditorMaskFor(int ACol, int ARow) override;
  std::string EditorTextFor(int ACol, int ARow) override;
  void StoreEditorText(int ACol, int ARow, const std::string& value) override;
  void ColumnMoved(int FromIndex, int ToIndex) override;
  void RowRelocated(int FromIndex, int ToIndex) override;
  void FirstVisibleCellChanged() override;
  void FixedCellClicked(int ACol, int ARow) override;
  void PaintCell(int ACol, int ARow, vcl::TRect ARect, TGridDrawState AState) override;
};

// Only passes the owner through to TCustomDrawGrid.
class TDrawGrid : public TCustomDrawGrid {
 public:
  explicit TDrawGrid(vcl::TComponent* AOwner) : TCustomDrawGrid(AOwner) {}
};

}  // namespace lumora
