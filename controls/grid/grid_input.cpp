// The grid under keyboard, mouse, wheel, timer and touch: moving the current cell and the selection, sizing
// and moving rows and columns, focus and cancel mode. Scrolling is in grid_scroll.cpp.
#include <QApplication>
#include <QDateTime>
#include <algorithm>

#include "controls/grid/custom_grid.h"
#include "controls/grid/grid_widget.h"
#include "controls/grid/inplace_edit.h"
#include "platform/rtl/exception_boundary.h"

namespace lumora {

// ---- Current cell and selection ------------------------------------------------------------------------
void TCustomGrid::SetCurrentCell(int ACol, int ARow, bool SetAnchorCell, bool Show) {
  // An out-of-range cell raises before anything changes. The watch is checked after each call that
  // can run handlers, so nothing touches a grid that was destroyed along the way.
  if (ACol < 0 || ARow < 0 || ACol >= FColCount || ARow >= FRowCount) InvalidGridOp(SIndexOutOfRange);
  vcl::TComponentWatch watch(this);
  // A refused cell leaves the current cell, the anchor and the selection as they were.
  if (!MaySelectCell(ACol, ARow) || !watch.Alive()) return;
  // The old selection and the old current cell are kept so that only what changed is repainted.
  const TGridRect oldSel = Selection();
  const TGridCoord oldCurrent = FCurrent;
  FCurrent = {ACol, ARow};
  if (!(FOptions & goAlwaysShowEditor)) HideEditor();
  if (!watch.Alive()) return;
  // The anchor follows the current cell when asked, or when range selection is off, so the
  // selection collapses to that one cell; otherwise it stays where it is and the selection
  // stretches.
  if (SetAnchorCell || !(FOptions & goRangeSelect)) {
    FAnchor = FCurrent;
    // With row select the anchor sits on the last column and the current cell on the first
    // scrolling one, so the selection spans the whole row; with 6 columns and 1 fixed it covers
    // columns 1 .. 5.
    if (FOptions & goRowSelect) FAnchor.X = FColCount - 1;
  }
  if (FOptions & goRowSelect) FCurrent.X = FFixedCols;
  if (Show) ClampInView(FCurrent);
  if (!watch.Alive()) return;
  InvalidateSelectionChange(oldSel);
  InvalidateCell(oldCurrent.X, oldCurrent.Y);
  // ACol is the requested column, which row select may have moved FCurrent away from.
  InvalidateCell(ACol, ARow);
}

// Only with range selection on and editing off does the anchor move alone; otherwise anchor and
// current cell move together.
void TCustomGrid::SetAnchorCell(const TGridCoord& cell) {
  if ((FOptions & (goRangeSelect | goEditing)) == goRangeSelect) {
    if (cell.X < 0 || cell.Y < 0 || cell.X >= FColCount || cell.Y >= FRowCount) InvalidGridOp(SIndexOutOfRange);
    const TGridRect oldSel = Selection();
    FAnchor = cell;
    if (FOptions & goRowSelect) FAnchor.X = FColCount - 1;
    vcl::TComponentWatch watch(this);
    // Scrolls the anchor, not the current cell, into view. This is what keeps a dragged or
    // timer-driven selection end visible.
    ClampInView(cell);
    if (watch.Alive()) InvalidateSelectionChange(oldSel);
  } else {
    SetCurrentCell(cell.X, cell.Y, true, true);
  }
}

// Moves the cell and shows it, then refreshes the editor and fires Click, stopping if the grid is
// gone.
void TCustomGrid::FocusOnCell(int ACol, int ARow, bool SetAnchorCell) {
  vcl::TComponentWatch watch(this);
  SetCurrentCell(ACol, ARow, SetAnchorCell, true);
  if (!watch.Alive()) return;
  UpdateEdit();
  if (watch.Alive()) Click();
}

// ---- Keyboard ------------------------------------------------------------------------------------------
void TCustomGrid::KeyDown(uint16_t& key, vcl::TShiftState shift) {
  // The base handler runs first, so key handlers see the key before the grid does. A refused key
  // is zeroed, and no case below acts on it.
  vcl::TComponentWatch watch(this);
  vcl::TCustomControl::KeyDown(key, shift);
  if (!watch.Alive()) return;
  if (!GridAcceptsKey(key, shift)) key = 0;
  TGridCoord newCurrent = FCurrent, newTopLeft = FTopLeft;
  TGridDrawInfo info;
  CalcDrawInfo(info);
  // A page is the last fully visible cell minus the first scrolling one, at least 1; with rows 1
  // .. 7 in full view and row 1 on top it is 6.
  const int pageWidth = std::max(1, info.Horz.LastFullVisibleCell - LeftCol());
  const int pageHeight = std::max(1, info.Vert.LastFullVisibleCell - TopRow());
  const bool rowSelect = FOptions & goRowSelect;
  bool anchorKeepsShift = true;
  // Ctrl moves the view rather than the cell for Up and Down, pages sideways, and jumps to the
  // edges of the view or of the grid.
  if (shift & vcl::ssCtrl) {
    switch (key) {
      case VK_UP: --newTopLeft.Y; break;
      case VK_DOWN: ++newTopLeft.Y; break;
      case VK_LEFT:
        if (!rowSelect) {
          newCurrent.X -= pageWidth;
          newTopLeft.X -= pageWidth;
        }
        break;
      case VK_RIGHT:
        if (!rowSelect) {
          newCurrent.X += pageWidth;
          newTopLeft.X += pageWidth;
        }
        break;
      case VK_PRIOR: newCurrent.Y = TopRow(); break;
      case VK_NEXT: newCurrent.Y = info.Vert.LastFullVisibleCell; break;
      case VK_HOME: newCurrent = {FFixedCols, FFixedRows}; break;
      case VK_END: newCurrent = {FColCount - 1, FRowCount - 1}; break;
      default: break;
    }
  } else {
    switch (key) {
      case VK_UP: --newCurrent.Y; break;
      case VK_DOWN: ++newCurrent.Y; break;
      case VK_LEFT:
        if (rowSelect)
          --newCurrent.Y;
        else
          --newCurrent.X;
        break;
      case VK_RIGHT:
        if (rowSelect)
          ++newCurrent.Y;
        else
          ++newCurrent.X;
        break;
      // Current cell and top row move by the same page, so the cell keeps its place in the view
      // until the clamps below stop it.
      case VK_NEXT:
        newCurrent.Y += pageHeight;
        newTopLeft.Y += pageHeight;
        break;
      case VK_PRIOR:
        newCurrent.Y -= pageHeight;
        newTopLeft.Y -= pageHeight;
        break;
      case VK_HOME:
        if (rowSelect)
          newCurrent.Y = FFixedRows;
        else
          newCurrent.X = FFixedCols;
        break;
      case VK_END:
        if (rowSelect)
          newCurrent.Y = FRowCount - 1;
        else
          newCurrent.X = FColCount - 1;
        break;
      case VK_TAB:
        if (!(shift & vcl::ssAlt)) {
          // Shift+Tab walks backwards over every column that is no tab stop; Shift then does not keep the
          // anchor.
          const bool backwards = shift & vcl::ssShift;
          if (backwards) anchorKeepsShift = false;
          // The loop steps at least once and wraps at row ends, and from the last row to the first
          // scrolling row, or the other way backwards. It stops on a tab stop or back in the
          // starting column, so with no tab stops it lands on the same column of the next or
          // previous row.
          do {
            if (backwards) {
              if (--newCurrent.X < FFixedCols) {
                newCurrent.X = FColCount - 1;
                if (--newCurrent.Y < FFixedRows) newCurrent.Y = FRowCount - 1;
              }
            } else if (++newCurrent.X >= FColCount) {
              newCurrent.X = FFixedCols;
              if (++newCurrent.Y >= FRowCount) newCurrent.Y = FFixedRows;
            }
          } while (!GetTabStops(newCurrent.X) && newCurrent.X != FCurrent.X);
        }
        break;
      case VK_F2:
        // F2 only opens the editor; the position computed below stays unchanged.
        SetEditorMode(true);
        if (!watch.Alive()) return;
        break;
      default: break;
    }
  }
  // The top-left is kept between the first scrolling cell and the largest top-left that still
  // shows the last cell. std::max keeps the upper bound from falling below the lower one when
  // everything fits, which std::clamp requires.
  const TGridCoord max = CalcMaxTopLeft({FColCount - 1, FRowCount - 1}, info);
  newTopLeft.X = std::clamp(newTopLeft.X, FFixedCols, std::max(FFixedCols, max.X));
  newTopLeft.Y = std::clamp(newTopLeft.Y, FFixedRows, std::max(FFixedRows, max.Y));
  if (newTopLeft.X != LeftCol() || newTopLeft.Y != TopRow()) MoveTopLeft(newTopLeft.X, newTopLeft.Y);
  if (!watch.Alive()) return;
  // Steps past an edge are pulled back; e.g. Up on row 1 with one fixed row gives 0, which clamps
  // to 1, so nothing moves.
  newCurrent.X = std::clamp(newCurrent.X, FFixedCols, FColCount - 1);
  newCurrent.Y = std::clamp(newCurrent.Y, FFixedRows, FRowCount - 1);
  // Shift keeps the anchor and stretches the selection, except under Shift+Tab, where
  // anchorKeepsShift is false.
  if (newCurrent.X != Col() || newCurrent.Y != Row())
    FocusOnCell(newCurrent.X, newCurrent.Y, !(anchorKeepsShift && (shift & vcl::ssShift)));
}

void TCustomGrid::WMChar(char32_t& key) {
  // With editing on, backspace (8) and printable characters open the editor with that character;
  // Enter and other control codes go on to KeyPress.
  if ((FOptions & goEditing) && (key == 8 || key >= 32)) {
    OpenInplaceEditorWithChar(key);
    return;
  }
  KeyPress(key);
}

void TCustomGrid::KeyPress(char32_t& key) {
  vcl::TComponentWatch watch(this);
  vcl::TCustomControl::KeyPress(key);
  // Enter toggles the editor unless it is always shown, and is then cleared so nothing else
  // handles it.
  if (watch.Alive() && !(FOptions & goAlwaysShowEditor) && key == 13) {
    if (FEditorMode)
      HideEditor();
    else
      ShowEditor();
    key = 0;
  }
}

// ---- Mouse ---------------------------------------------------------------------------------------------
void TCustomGrid::WMLButtonDown(vcl::TMouseMsg& m) {
  vcl::TComponentWatch watch(this);
  vcl::TCustomControl::WMLButtonDown(m);
  if (watch.Alive() && FInplaceEdit) FInplaceEdit->FClickTime = QDateTime::currentMSecsSinceEpoch();
}

// Starts from gsNormal with index -1, so callers see no sizing unless a border is hit.
void TCustomGrid::CalcSizingState(int X, int Y, TGridState& State, int& Index, int& SizingPos, int& SizingOfs,
                                  TGridDrawInfo& FixedInfo) {
  State = gsNormal;
  Index = -1;
  if (!(FOptions & (goColSizing | goRowSizing))) return;
  FixedInfo.Vert.GridExtent = ClientHeight();
  FixedInfo.Horz.GridExtent = ClientWidth();
  auto take = [&](const TAxisSizingHit& hit, TGridState state, int count) {
    // A border past the last cell sizes nothing.
    if (!hit.Hit || hit.Index < 0 || hit.Index >= count) return;
    State = state;
    Index = hit.Index;
    SizingPos = hit.SizingPos;
    SizingOfs = hit.SizingOfs;
  };
  // Column borders count only while Y is within the fixed rows, and row borders only while X is
  // within the fixed columns; without fixed rows no column can be sized.
  if (X > FixedInfo.Horz.FixedBoundary && (FOptions & goColSizing)) {
    if (Y >= FixedInfo.Vert.FixedBoundary) return;
    take(CalcAxisSizing(FixedInfo.Horz, X), gsColSizing, FColCount);
  } else if (Y > FixedInfo.Vert.FixedBoundary && (FOptions & goRowSizing)) {
    if (X >= FixedInfo.Horz.FixedBoundary) return;
    take(CalcAxisSizing(FixedInfo.Vert, Y), gsRowSizing, FRowCount);
  }
}

// Any open edit is hidden first. The grid takes focus when it is showing and input is allowed, or
// when it has no parent form; if focus then rests elsewhere the press does nothing more.
void TCustomGrid::MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int X, int Y) {
  FHitTest = {X, Y};
  bool moveDrawn = false;
  vcl::TComponentWatch watch(this);
  HideEdit();
  if (!watch.Alive()) return;
  const bool canFocus = Showing() && InputAllowed();
  if (canFocus || !ParentForm()) {
    SetFocus();
    if (!watch.Alive() || !IsActiveControl()) return;
  }
  if (button == vcl::mbLeft && (shift & vcl::ssDouble)) {
    DblClick();
  } else if (button == vcl::mbLeft) {
    TGridDrawInfo info;
    CalcDrawInfo(info);
    // Sizing wins over the cell hit; once a border is hit the line is drawn and the method returns
    // without raising the mouse-down event.
    CalcSizingState(X, Y, FGridState, FSizingIndex, FSizingPos, FSizingOfs, info);
    if (FGridState != gsNormal) {
      DrawSizingLine(info);
      return;
    }
    const TGridCoord hit{AxisCellAt(info.Horz, X), AxisCellAt(info.Vert, Y)};
    // On scrolling cells, editing mode opens the editor on the current cell or moves to the one
    // pressed; otherwise a drag selection starts with the scroll timer, and Shift moves only the
    // anchor.
    if (hit.X >= FFixedCols && hit.Y >= FFixedRows) {
      if (FOptions & goEditing) {
        if (hit == FCurrent) {
          ShowEditor();
        } else {
          SetCurrentCell(hit.X, hit.Y, true, true);
          UpdateEdit();
        }
        Click();
      } else {
        FGridState = gsSelecting;
        FScrollTimer->SetEnabled(true);
        if (shift & vcl::ssShift)
          SetAnchorCell(hit);
        else
          SetCurrentCell(hit.X, hit.Y, true, true);
      }
    } else {
      // On fixed cells a hot-tracked cell is marked pressed; a row drag starts in the fixed
      // columns and a column drag in the fixed rows.
      if (FHotTrackCell.Coord.X != -1 && FHotTrackCell.Coord.Y != -1) {
        FHotTrackCell.Pressed = true;
        FHotTrackCell.Button = button;
        InvalidateCell(FHotTrackCell.Coord.X, FHotTrackCell.Coord.Y);
      }
      if ((FOptions & goRowMoving) && hit.X >= 0 && hit.X < FFixedCols && hit.Y >= FFixedRows) {
        FMoveIndex = FMovePos = hit.Y;
        // The Start hooks may refuse, or change the indices through their references; a refused
        // start leaves the state normal.
        if (StartRowMoving(FMoveIndex, FMovePos, {X, Y})) {
          FGridState = gsRowMoving;
          DrawMove();
          moveDrawn = true;
          FScrollTimer->SetEnabled(true);
        }
      } else if ((FOptions & goColMoving) && hit.Y >= 0 && hit.Y < FFixedRows && hit.X >= FFixedCols) {
        FMoveIndex = FMovePos = hit.X;
        if (StartColumnMoving(FMoveIndex, FMovePos, {X, Y})) {
          FGridState = gsColMoving;
          DrawMove();
          moveDrawn = true;
          FScrollTimer->SetEnabled(true);
        }
      }
    }
  }
  if (!watch.Alive()) return;
  // The mouse-down event: a handler that raises is reported, and the move mark goes with it.
  const bool ok =
      rtl::CallGuarded("grid mouse-down event", [&] { vcl::TCustomControl::MouseDown(button, shift, X, Y); });
  if (!ok && moveDrawn && watch.Alive()) DrawMove();
}

// Repaints both the old and the new cell; an X of -1 means no cell, and any new cell starts
// unpressed.
void TCustomGrid::SetHotTrack(const TGridCoord& cell) {
  if (cell == FHotTrackCell.Coord) return;
  if (FHotTrackCell.Coord.X != -1) InvalidateCell(FHotTrackCell.Coord.X, FHotTrackCell.Coord.Y);
  FHotTrackCell.Coord = cell;
  FHotTrackCell.Pressed = false;
  if (cell.X != -1) InvalidateCell(cell.X, cell.Y);
}

void TCustomGrid::MouseMove(vcl::TShiftState shift, int X, int Y) {
  FHitTest = {X, Y};
  TGridDrawInfo info;
  CalcDrawInfo(info);
  switch (FGridState) {
    case gsSelecting:
    case gsColMoving:
    case gsRowMoving: {
      const TGridCoord hit{AxisCellAt(info.Horz, X), AxisCellAt(info.Vert, Y)};
      // Cells up to one past the last fully visible one still respond, so a partly shown cell can
      // be reached; further out, WMTimer does the scrolling.
      if (hit.X >= FFixedCols && hit.Y >= FFixedRows && hit.X <= info.Horz.LastFullVisibleCell + 1 &&
          hit.Y <= info.Vert.LastFullVisibleCell + 1) {
        if (FGridState == gsSelecting) {
          // Hits past the last cell, or on the anchor itself, change nothing.
          if (hit.X < FColCount && hit.Y < FRowCount && !(hit == FAnchor)) SetAnchorCell(hit);
        } else if (FGridState == gsColMoving) {
          MoveAndScroll(X, hit.X, info, true, {X, Y});
        } else {
          MoveAndScroll(Y, hit.Y, info, false, {X, Y});
        }
      }
      break;
    }
    case gsRowSizing:
    case gsColSizing:
      // The first call takes down the line at the old position before FSizingPos moves. FSizingOfs
      // keeps the pointer's distance from the border at the press: pressed one pixel right of
      // border 129 and moved to 68, the line sits at 67.
      DrawSizingLine(info);
      FSizingPos = (FGridState == gsRowSizing ? Y : X) + FSizingOfs;
      DrawSizingLine(info);
      break;
    default: {
      // Hot tracking is offered only on fixed cells whose click option is on; elsewhere the cursor
      // shows the sizing direction when over a border.
      const TGridCoord cell = MouseCoord(X, Y);
      const bool fixedHit = ((FOptions & goFixedRowClick) && cell.Y >= 0 && cell.Y < FFixedRows) ||
                            ((FOptions & goFixedColClick) && cell.X >= 0 && cell.X < FFixedCols);
      SetHotTrack(fixedHit ? cell : TGridCoord{-1, -1});
      // Over a border the pointer shows which way it sizes.
      TGridState state;
      int index, pos, ofs;
      CalcSizingState(X, Y, state, index, pos, ofs, info);
      if (state == gsRowSizing)
        FViewport->setCursor(Qt::SplitVCursor);
      else if (state == gsColSizing)
        FViewport->setCursor(Qt::SplitHCursor);
      else
        FViewport->unsetCursor();
      break;
    }
  }
  vcl::TCustomControl::MouseMove(shift, X, Y);
}

// The new size is the line position minus where the sized cell starts; e.g. a line at 67 on a
// column starting at 65 gives 2.
int TCustomGrid::ResizeLine(const TGridAxisDrawInfo& axis) const {
  return FSizingPos - AxisCellStart(axis, FSizingIndex);
}

void TCustomGrid::MouseUp(vcl::TMouseButton button, vcl::TShiftState shift, int X, int Y) {
  FHitTest = {X, Y};
  vcl::TComponentWatch watch(this);
  // However the release ends (a handler may raise or free the grid), the state returns to normal.
  struct Normal {
    TCustomGrid* g;
    const vcl::TComponentWatch& alive;
    bool done = false;
    void Run() {
      // done makes the reset happen once: explicitly before the base handler, or from the
      // destructor when an early return or an exception leaves the method.
      if (done || !alive.Alive()) return;
      done = true;
      g->FGridState = gsNormal;
      g->FHotTrackCell.Pressed = false;
      if (g->FHotTrackCell.Coord.X != -1) g->InvalidateCell(g->FHotTrackCell.Coord.X, g->FHotTrackCell.Coord.Y);
    }
    ~Normal() { Run(); }
  } normal{this, watch};
  switch (FGridState) {
    case gsSelecting:
      // A last move applies the release point to the selection before the timer stops.
      MouseMove(shift, X, Y);
      if (!watch.Alive()) return;
      FScrollTimer->SetEnabled(false);
      UpdateEdit();
      if (watch.Alive()) Click();
      break;
    case gsRowSizing:
    case gsColSizing: {
      TGridDrawInfo info;
      CalcDrawInfo(info);
      DrawSizingLine(info);
      const bool cols = FGridState == gsColSizing;
      const int newSize = ResizeLine(cols ? info.Horz : info.Vert);
      // A size of 1 or less is dropped: a line at 66 on a column starting at 65 gives 1, and the
      // width stays as it was.
      if (newSize > 1) {
        if (cols)
          SetColWidths(FSizingIndex, newSize);
        else
          SetRowHeights(FSizingIndex, newSize);
      }
      break;
    }
    case gsColMoving:
    case gsRowMoving: {
      const bool cols = FGridState == gsColMoving;
      DrawMove();
      FScrollTimer->SetEnabled(false);
      // The Finish hooks may refuse or change the indices; relocation happens only when accepted
      // and the position really changed.
      const bool accepted =
          cols ? FinishColumnMoving(FMoveIndex, FMovePos, {X, Y}) : FinishRowMoving(FMoveIndex, FMovePos, {X, Y});
      if (!watch.Alive()) return;
      if (accepted && FMoveIndex != FMovePos) {
        if (cols)
          RelocateColumn(FMoveIndex, FMovePos);
        else
          RelocateRow(FMoveIndex, FMovePos);
      }
      if (watch.Alive()) UpdateEdit();
      break;
    }
    default: {
      // A fixed-cell click fires only when the release is on the same hot-tracked cell and that
      // cell's row or column option is on.
      if (button == vcl::mbLeft && FHotTrackCell.Coord.X != -1 && FHotTrackCell.Coord.Y != -1) {
        const TGridCoord cell = MouseCoord(X, Y);
        if (cell == FHotTrackCell.Coord && (((FOptions & goFixedRowClick) && cell.Y < FFixedRows) ||
                                            ((FOptions & goFixedColClick) && cell.X < FFixedCols)))
          FixedCellClicked(cell.X, cell.Y);
      }
      if (watch.Alive()) UpdateEdit();
      break;
    }
  }
  // Reset before the base handler, so mouse-up handlers already see gsNormal.
  normal.Run();
  if (watch.Alive()) vcl::TCustomControl::MouseUp(button, shift, X, Y);
}

void TCustomGrid::MoveAndScroll(int mouse, int cellHit, TGridDrawInfo& info, bool horizontal, vcl::TPoint mousePt) {
  const TGridAxisDrawInfo* axis = horizontal ? &info.Horz : &info.Vert;
  // Nothing happens when the pointer is on the current target, or pushes past an end the mark
  // already sits on.
  if (cellHit == FMovePos || (FMovePos == axis->FixedCellCount && mouse < axis->FixedBoundary) ||
      (FMovePos == axis->GridCellCount - 1 && mouse > axis->GridBoundary))
    return;
  // The mark is taken down here and drawn again at the end at the new position.
  DrawMove();
  const int bar = horizontal ? SB_HORZ : SB_VERT;
  // Before the fixed boundary the view scrolls back a line if it can, and the target becomes the
  // first scrolling cell; at the far edge it scrolls forward only when the mark is on the last
  // fully visible cell. CalcDrawInfo refreshes the fields that axis points into.
  if (mouse < axis->FixedBoundary) {
    if (FMovePos > axis->FixedCellCount) {
      ModifyScrollBar(bar, SB_LINEUP, 0);
      CalcDrawInfo(info);
    }
    cellHit = axis->FirstGridCell;
  } else if (mouse >= axis->FullVisBoundary) {
    if (FMovePos == axis->LastFullVisibleCell && FMovePos < axis->GridCellCount - 1) {
      ModifyScrollBar(bar, SB_LINEDOWN, 0);
      CalcDrawInfo(info);
    }
    cellHit = axis->LastFullVisibleCell;
  } else if (cellHit < 0) {
    cellHit = FMovePos;
  }
  cellHit = std::clamp(cellHit, axis->FixedCellCount, axis->GridCellCount - 1);
  // The Test hooks may veto the target or change it through the reference.
  const bool accepted =
      horizontal ? TestColumnMoving(FMoveIndex, cellHit, mousePt) : TestRowMoving(FMoveIndex, cellHit, mousePt);
  if (accepted) FMovePos = cellHit;
  DrawMove();
}

// Each default hook accepts the move with the indices unchanged; overrides can refuse by returning
// false.
bool TCustomGrid::StartColumnMoving(int&, int&, vcl::TPoint) { return true; }
bool TCustomGrid::StartRowMoving(int&, int&, vcl::TPoint) { return true; }
bool TCustomGrid::TestColumnMoving(int&, int&, vcl::TPoint) { return true; }
bool TCustomGrid::TestRowMoving(int&, int&, vcl::TPoint) { return true; }
bool TCustomGrid::FinishColumnMoving(int&, int&, vcl::TPoint) { return true; }
bool TCustomGrid::FinishRowMoving(int&, int&, vcl::TPoint) { return true; }

void TCustomGrid::CMMouseLeave() {
  vcl::TCustomControl::CMMouseLeave();
  SetHotTrack({-1, -1});
}

// ---- Wheel ---------------------------------------------------------------------------------------------
bool TCustomGrid::DoMouseWheel(vcl::TShiftState shift, int wheelDelta, vcl::TPoint mousePos) {
  bool handled = false;
  vcl::TComponentWatch watch(this);
  vcl::CallEvent(OnMouseWheel, this, shift, wheelDelta, mousePos, handled);
  // A handled OnMouseWheel skips the steps and leaves the accumulator as it was.
  if (handled || !watch.Alive()) return true;
  // Whole wheel steps of 120, as the system counts them; a remainder waits for the next message.
  FWheelAccumulator += wheelDelta;
  // Negative deltas step down. -60 then -60 makes one step on the second call, and 360 makes three
  // steps up; the result is that of the last step, false when no whole step was taken.
  while (watch.Alive() && std::abs(FWheelAccumulator) >= 120) {
    const bool down = FWheelAccumulator < 0;
    FWheelAccumulator += down ? 120 : -120;
    handled = down ? DoMouseWheelDown(shift, mousePos) : DoMouseWheelUp(shift, mousePos);
  }
  return handled;
}

bool TCustomGrid::DoMouseWheelDown(vcl::TShiftState shift, vcl::TPoint mousePos) {
  bool handled = false;
  vcl::TComponentWatch watch(this);
  vcl::CallEvent(OnMouseWheelDown, this, shift, mousePos, handled);
  if (!watch.Alive()) return true;
  if (!handled) {
    // Counts as handled even on the last row, where it does not move; DoMouseWheelUp likewise
    // stops at the first scrolling row.
    if (Row() < FRowCount - 1) SetRow(Row() + 1);
    handled = true;
  }
  return handled;
}

bool TCustomGrid::DoMouseWheelUp(vcl::TShiftState shift, vcl::TPoint mousePos) {
  bool handled = false;
  vcl::TComponentWatch watch(this);
  vcl::CallEvent(OnMouseWheelUp, this, shift, mousePos, handled);
  if (!watch.Alive()) return true;
  if (!handled) {
    if (Row() > FFixedRows) SetRow(Row() - 1);
    handled = true;
  }
  return handled;
}

// ---- Timer, touch, cancel mode -------------------------------------------------------------------------
void TCustomGrid::WMTimer() {
  // The last pointer position is replayed on each tick, so holding the mouse still keeps the drag
  // scrolling.
  if (FGridState != gsSelecting && FGridState != gsRowMoving && FGridState != gsColMoving) return;
  const vcl::TPoint pt = FHitTest;
  TGridDrawInfo info;
  CalcDrawInfo(info);
  const TGridCoord hit{AxisCellAt(info.Horz, pt.X), AxisCellAt(info.Vert, pt.Y)};
  if (FGridState == gsColMoving) {
    MoveAndScroll(pt.X, hit.X, info, true, pt);
  } else if (FGridState == gsRowMoving) {
    MoveAndScroll(pt.Y, hit.Y, info, false, pt);
  } else {
    TGridScrollDirection dir = 0;
    // Each axis is tested on its own, so a corner outside the view scrolls diagonally.
    if (pt.X < info.Horz.FixedBoundary)
      dir |= sdLeft;
    else if (pt.X > info.Horz.FullVisBoundary)
      dir |= sdRight;
    if (pt.Y < info.Vert.FixedBoundary)
      dir |= sdUp;
    else if (pt.Y > info.Vert.FullVisBoundary)
      dir |= sdDown;
    if (dir) TimedScroll(dir);
  }
}

void TCustomGrid::TimedScroll(TGridScrollDirection direction) {
  TGridCoord anchor = FAnchor;
  // The anchor moves at most one cell per direction and stays on scrolling cells. Two ticks below
  // the view take it from row 7 to 9, and SetAnchorCell scrolls the top row to 3.
  if ((direction & sdLeft) && FAnchor.X > FFixedCols) --anchor.X;
  if ((direction & sdRight) && FAnchor.X < FColCount - 1) ++anchor.X;
  if ((direction & sdUp) && FAnchor.Y > FFixedRows) --anchor.Y;
  if ((direction & sdDown) && FAnchor.Y < FRowCount - 1) ++anchor.Y;
  if (!(anchor == FAnchor)) SetAnchorCell(anchor);
}

void TCustomGrid::GesturePan(bool begin, bool end, vcl::TPoint location) {
  if (begin) {
    FPanPoint = location;
    return;
  }
  if (end) return;
  // One line per full extent of the first scrolling cell; the remainder waits for the next move.
  auto pan = [this](int& from, int to, int bar, auto extentOf) {
    for (;;) {
      const int extent = extentOf();
      const int distance = from - to;
      // With rows 24 high, a move of 3 pixels scrolls nothing. One of 30 scrolls a line and moves
      // the pan point 24, leaving 6 for the next event.
      if (extent <= 0 || std::abs(distance) < extent) return;
      const TGridCoord before = FTopLeft;
      ModifyScrollBar(bar, distance > 0 ? SB_LINEDOWN : SB_LINEUP, 0);
      from += distance > 0 ? -extent : extent;
      // The loop stops when scrolling no longer moves the view, so it cannot spin at the end of
      // the grid.
      if (FTopLeft == before) return;
    }
  };
  // Vertical motion of more than one pixel takes precedence; horizontal is handled only when
  // vertical is within a pixel.
  if (std::abs(FPanPoint.Y - location.Y) > 1)
    pan(FPanPoint.Y, location.Y, SB_VERT, [this] { return GetRowHeights(TopRow()); });
  else if (std::abs(FPanPoint.X - location.X) >= 2)
    pan(FPanPoint.X, location.X, SB_HORZ, [this] { return GetColWidths(LeftCol()); });
}

void TCustomGrid::CancelMode() {
  // Takes down whatever the current drag left on screen and stops its timer; the flags are cleared
  // so the next drag starts with nothing shown.
  switch (FGridState) {
    case gsSelecting: FScrollTimer->SetEnabled(false); break;
    case gsRowSizing:
    case gsColSizing: {
      TGridDrawInfo info;
      CalcDrawInfo(info);
      DrawSizingLine(info);
      break;
    }
    case gsColMoving:
    case gsRowMoving:
      DrawMove();
      FScrollTimer->SetEnabled(false);
      break;
    default: break;
  }
  FGridState = gsNormal;
  FSizingLineShown = FMoveMarkShown = false;
}

// ---- Focus and size ------------------------------------------------------------------------------------
bool TCustomGrid::IsActiveControl() const {
  const QWidget* focus = QApplication::focusWidget();
  if (!focus) return false;
  if (focus == FViewport) return true;
  // Focus inside the editor counts as the grid's, found by walking up the focus widget's parents.
  const QWidget* editor = FInplaceEdit ? FInplaceEdit->Widget() : nullptr;
  for (const QWidget* w = focus; w; w = w->parentWidget())
    if (w == editor) return true;
  return false;
}

void TCustomGrid::WMSetFocus(bool fromEditor) {
  // Focus returning from the editor needs no repaint and no editor refresh.
  if (fromEditor) return;
  InvalidateRect(Selection());
  UpdateEdit();
}

void TCustomGrid::WMKillFocus(bool toEditor) {
  // The selection is always repainted. Focus moving into the editor keeps any drag and the editor
  // itself.
  InvalidateRect(Selection());
  if (toEditor) return;
  if (FGridState != gsNormal) CancelMode();
  if (FInplaceEdit) HideEdit();
}

void TCustomGrid::DoExit() {
  vcl::TComponentWatch watch(this);
  vcl::TCustomControl::DoExit();
  if (watch.Alive() && !(FOptions & goAlwaysShowEditor)) HideEditor();
}

void TCustomGrid::WMSize() {
  UpdateScrollRange();
  // Only an editor that is showing is moved, to the current cell's new rectangle.
  if (FEditorMode && FInplaceEdit && FInplaceEdit->IsShown()) FInplaceEdit->UpdateLoc(CellRect(Col(), Row()));
}

}  // namespace lumora
