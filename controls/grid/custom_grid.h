#pragma once
// TCustomGrid, the base of the program's grid family: a control that paints its cells itself inside a frame
// with two scroll bars. It keeps the counts, fixed rows and columns, column widths and row heights (the last
// column always takes the client width left by the others, less 10), the current cell and the selection, the
// top-left scrolling cell, the in-place editor and the states of sizing, moving and selecting with the mouse.
//
// Geometry, sizing and painting live in custom_grid.cpp and grid_paint.cpp; keyboard, mouse, scrolling,
// timer, touch and focus in grid_input.cpp; the in-place editor in grid_editor.cpp.
#include <memory>
#include <string>

#include "controls/grid/grid_axis.h"
#include "controls/grid/grid_extents.h"
#include "controls/grid/grid_types.h"
#include "platform/vcl/controls.h"
#include "platform/vcl/timers.h"

class QRegion;

namespace lumora {

class TGridFiler;
class TGridReader;
class TGridWriter;
class TInplaceEdit;
class TGridFrame;
class TGridViewport;

// The VCL's shadow of a colour: its luminance moved by `luminance` on the 0..240 scale.
vcl::TColor GridShadowColor(vcl::TColor color, int luminance);

class TCustomGrid : public vcl::TCustomControl {
 public:
  explicit TCustomGrid(vcl::TComponent* AOwner);
  ~TCustomGrid() override;

  // ---- Counts and extents -------------------------------------------------------------------------------
  int ColCount() const { return FColCount; }
  void SetColCount(int value);
  int RowCount() const { return FRowCount; }
  void SetRowCount(int value);
  int FixedCols() const { return FFixedCols; }
  void SetFixedCols(int value);
  int FixedRows() const { return FFixedRows; }
  void SetFixedRows(int value);
  int DefaultColWidth() const { return FDefaultColWidth; }
  void SetDefaultColWidth(int value);
  int DefaultRowHeight() const { return FDefaultRowHeight; }
  void SetDefaultRowHeight(int value);
  // The last column's width is the client width less the other columns' widths, less 10.
  int GetColWidths(int index) const;
  void SetColWidths(int index, int value);
  int GetRowHeights(int index) const;
  void SetRowHeights(int index, int value);
  bool GetTabStops(int index) const;
  void SetTabStops(int index, bool value);
  int GridLineWidth() const { return FGridLineWidth; }
  void SetGridLineWidth(int value);

  // ---- Appearance ---------------------------------------------------------------------------------------
  TGridOptions Options() const { return FOptions; }
  void SetOptions(TGridOptions value);
  vcl::TColor FixedColor() const { return FFixedColor; }
  void SetFixedColor(vcl::TColor value);
  vcl::TColor GradientStartColor() const { return FGradientStartColor; }
  void SetGradientStartColor(vcl::TColor value);
  vcl::TColor GradientEndColor() const { return FGradientEndColor; }
  void SetGradientEndColor(vcl::TColor value);
  TGridDrawingStyle DrawingStyle() const { return FDrawingStyle; }
  void SetDrawingStyle(TGridDrawingStyle value);
  // gdsClassic when themed drawing is chosen but the control is not themed; otherwise DrawingStyle.
  TGridDrawingStyle DrawingStyleInEffect() const { return FInternalDrawingStyle; }
  TGridScrollBars ScrollBars() const { return FScrollBars; }
  void SetScrollBars(TGridScrollBars value);
  TGridBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TGridBorderStyle value);
  bool Ctl3D() const { return FCtl3D; }
  void SetCtl3D(bool value);
  bool DefaultDrawing = true;
  // Whether the platform draws with its visual style (themed cells and headers).
  static bool Themed() { return true; }

  // ---- Current cell, selection, scrolling position -------------------------------------------------------
  int Col() const { return FCurrent.X; }
  void SetCol(int value);
  int Row() const { return FCurrent.Y; }
  void SetRow(int value);
  int LeftCol() const { return FTopLeft.X; }
  void SetLeftCol(int value);
  int TopRow() const { return FTopLeft.Y; }
  void SetTopRow(int value);
  TGridRect Selection() const;
  void SetSelection(const TGridRect& value);
  TGridState GridState() const { return FGridState; }
  const THotTrackCellInfo& HotTrackCell() const { return FHotTrackCell; }
  int ColOffset() const { return FColOffset; }

  // ---- Geometry -----------------------------------------------------------------------------------------
  int ClientWidth() const override;
  int ClientHeight() const override;
  void CalcDrawInfo(TGridDrawInfo& info) const;
  void CalcDrawInfoXY(TGridDrawInfo& info, int useWidth, int useHeight) const;
  // The top-left cell that still shows coord at the bottom right.
  TGridCoord CalcMaxTopLeft(const TGridCoord& coord, const TGridDrawInfo& info) const;
  // The cell under a client point; (-1, -1) when either coordinate misses.
  TGridCoord MouseCoord(int X, int Y) const;
  // Screen rectangle of a cell or block without the trailing grid line; empty when not visible.
  vcl::TRect CellRect(int ACol, int ARow) const;
  vcl::TRect CellBlockRect(int ALeft, int ATop, int ARight, int ABottom) const;
  vcl::TRect GridRectToScreenRect(const TGridRect& gridRect, bool includeLine) const;
  int VisibleColCount() const;
  int VisibleRowCount() const;
  int GridWidth() const;
  int GridHeight() const;

  // ---- Invalidation -------------------------------------------------------------------------------------
  void RepaintCell(int ACol, int ARow);
  // Columns 0 to the visible column count + 1 of the row.
  void RepaintRow(int ARow);
  void RepaintGrid();
  // The screen rectangle of a block of cells including its trailing line.
  void InvalidateRect(const TGridRect& rect);
  using vcl::TWinControl::InvalidateRect;

  // ---- Current-cell moves (Part of the input surface, used by descendants and tests) ----------------------
  void SetCurrentCell(int ACol, int ARow, bool SetAnchorCell, bool Show);
  void SetAnchorCell(const TGridCoord& cell);
  void FocusOnCell(int ACol, int ARow, bool SetAnchorCell);
  void RelocateColumn(int FromIndex, int ToIndex);
  void RelocateRow(int FromIndex, int ToIndex);
  // Inserts (amount > 0) or deletes (amount < 0) rows or columns at index, scrolling what follows.
  void InsertDeleteItems(int index, int amount, bool columns);

  // ---- In-place editor ----------------------------------------------------------------------------------
  bool EditorMode() const { return FEditorMode; }
  void SetEditorMode(bool value);
  void OpenInplaceEditor();
  void CloseInplaceEditor();
  void OpenInplaceEditorWithChar(char32_t ch);
  void RefreshInplaceEditor();
  TInplaceEdit* InplaceEditor() const { return FInplaceEdit; }
  int InplaceCol() const { return FInplaceCol; }
  int InplaceRow() const { return FInplaceRow; }
  // Cleared when the editor's length limit is -1 (read-only).
  bool CanEditModify = true;

  // ---- Scroll bars --------------------------------------------------------------------------------------
  // The scroll messages of the two bars (SB_ codes, position for the thumb codes).
  void WMHScroll(int code, int pos);
  void WMVScroll(int code, int pos);
  // Whether the grid has that bar and its range is not empty.
  bool ScrollBarVisible(int code) const;
  int ScrollBarPos(int bar) const;
  int ScrollBarMax(int bar) const;
  void UpdateScrollRange();
  void UpdateScrollPos();

  // ---- Input entry points -------------------------------------------------------------------------------
  void KeyDown(uint16_t& key, vcl::TShiftState shift) override;
  void KeyPress(char32_t& key) override;
  // A character typed on the grid itself: under goEditing a printable character or backspace opens the
  // editor and is passed on to it.
  void WMChar(char32_t& key);
  void MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int X, int Y) override;
  void MouseMove(vcl::TShiftState shift, int X, int Y) override;
  void MouseUp(vcl::TMouseButton button, vcl::TShiftState shift, int X, int Y) override;
  void WMLButtonDown(vcl::TMouseMsg& m) override;
  void CMMouseLeave() override;
  void DoExit() override;
  // One wheel message; true when it was handled.
  virtual bool DoMouseWheel(vcl::TShiftState shift, int wheelDelta, vcl::TPoint mousePos);
  // Window timer 1 (60 ms) while selecting or moving.
  void WMTimer();
  // A pan gesture at a client point.
  void GesturePan(bool begin, bool end, vcl::TPoint location);
  // Stops selecting, sizing or moving and returns to the normal state.
  void CancelMode();
  // The focus arrived from, or went to, another widget (null: none or outside the program).
  void WMSetFocus(bool fromEditor);
  void WMKillFocus(bool toEditor);
  // The client area changed size.
  void WMSize();
  // The grid or its editor holds the focus.
  bool IsActiveControl() const;
  bool WantTabs() const { return (FOptions & goTabs) && !(FOptions & goRowSelect); }
  // The point of the last mouse message.
  vcl::TPoint LastMousePoint() const { return FHitTest; }
  // Runs f through the event boundary of the grid's widgets (for entry points outside them: the editor).
  void RunGuarded(const char* where, const std::function<void()>& f);

  // ---- Stored form --------------------------------------------------------------------------------------
  bool SaveCellExtents = true;
  virtual void DefineProperties(TGridFiler& filer);

  // ---- Events -------------------------------------------------------------------------------------------
  std::function<void(rtl::TObject* Sender, vcl::TShiftState Shift, int WheelDelta, vcl::TPoint MousePos, bool& Handled)>
      OnMouseWheel;
  std::function<void(rtl::TObject*Sender, vcl::TShiftState Shift, vcl::TPoint MousePos, bool&Handled)> OnMouseWheelDown,
      OnMouseWheelUp;

 protected:
  // ---- Virtual operations, in slot order ----------------------------------------------------------------
  virtual void CalcSizingState(int X, int Y, TGridState& State, int& Index, int& SizingPos, int& SizingOfs,
                               TGridDrawInfo& FixedInfo);
  virtual TInplaceEdit* MakeInplaceEditor();
  virtual bool EditorMayShow() const;
  virtual void InvalidateSelectionChange(const TGridRect& OldSelection);
  virtual void PaintCell(int ACol, int ARow, vcl::TRect ARect, TGridDrawState AState) = 0;
  virtual void PaintCellBackground(const vcl::TRect& ARect, vcl::TColor AColor, TGridDrawState AState, int ACol,
                                   int ARow);
  virtual void PaintCellHighlight(const vcl::TRect& ARect, TGridDrawState AState, int ACol, int ARow);
  virtual bool MaySelectCell(int ACol, int ARow);
  virtual void RemoveColumn(int ACol);
  virtual void RemoveRow(int ARow);

  // ---- Notification points ------------------------------------------------------------------------------
  virtual bool EditorAcceptsKey(char32_t key) {
    (void)key;
    return true;
  }
  virtual bool GridAcceptsKey(uint16_t key, vcl::TShiftState shift) {
    (void)key, (void)shift;
    return true;
  }
  virtual bool EditorMayModify() const { return CanEditModify; }
  virtual std::string EditorMaskFor(int ACol, int ARow) {
    (void)ACol, (void)ARow;
    return {};
  }
  virtual std::string EditorTextFor(int ACol, int ARow) {
    (void)ACol, (void)ARow;
    return {};
  }
  virtual void StoreEditorText(int ACol, int ARow, const std::string& value) { (void)ACol, (void)ARow, (void)value; }
  virtual int EditorTextLimit() { return 0; }
  virtual TEditStyle EditorStyleFor(int ACol, int ARow) {
    (void)ACol, (void)ARow;
    return esSimple;
  }
  virtual void ColumnMoved(int FromIndex, int ToIndex) { (void)FromIndex, (void)ToIndex; }
  virtual void RowRelocated(int FromIndex, int ToIndex) { (void)FromIndex, (void)ToIndex; }
  virtual void GridSizeChanged(int OldColCount, int OldRowCount) { (void)OldColCount, (void)OldRowCount; }
  virtual void FirstVisibleCellChanged();
  virtual void ColWidthsChanged();
  virtual void RowHeightsChanged();
  virtual void TimedScroll(TGridScrollDirection direction);
  virtual void FixedCellClicked(int ACol, int ARow) { (void)ACol, (void)ARow; }
  virtual bool StartColumnMoving(int& Origin, int& Destination, vcl::TPoint MousePoint);
  virtual bool StartRowMoving(int& Origin, int& Destination, vcl::TPoint MousePoint);
  virtual bool TestColumnMoving(int& Origin, int& Destination, vcl::TPoint MousePoint);
  virtual bool TestRowMoving(int& Origin, int& Destination, vcl::TPoint MousePoint);
  virtual bool FinishColumnMoving(int& Origin, int& Destination, vcl::TPoint MousePoint);
  virtual bool FinishRowMoving(int& Origin, int& Destination, vcl::TPoint MousePoint);
  virtual bool DoMouseWheelDown(vcl::TShiftState shift, vcl::TPoint mousePos);
  virtual bool DoMouseWheelUp(vcl::TShiftState shift, vcl::TPoint mousePos);
  // After the window contents were scrolled (descendants repaint what must not travel with the cells).
  virtual void ContentsScrolled() {}

  void Paint() override;
  void BoundsChanged(const vcl::TRect& old) override;
  void CMFontChanged() override;
  void CMVisibleChanged() override;

  // Changes the counts, keeping or restoring the grid's state (a failure restores the old counts).
  void ChangeSize(int NewColCount, int NewRowCount);
  void InvalidateCell(int ACol, int ARow);
  void InvalidateGrid() { Invalidate(); }
  void MoveTopLeft(int ALeft, int ATop);
  void TopLeftMoved(const TGridCoord& OldTopLeft);
  void ClampInView(const TGridCoord& coord);
  void ModifyScrollBar(int ScrollBar, int ScrollCode, int Pos);
  void UpdateEdit();
  void HideEdit();
  void UpdateText();
  void HideEditor();
  void ShowEditor();
  // The screen rectangle of a scroll of the contents.
  void ScrollDataInfo(int DX, int DY, const TGridDrawInfo& info);
  void PaintCellsIn(vcl::TCanvas& canvas);

  // The frame and viewport are the control's widgets.
  TGridFrame* Frame() const { return FFrame; }
  friend class TGridFrame;
  friend class TGridViewport;
  friend class TInplaceEdit;

  int FColCount = 5;
  int FRowCount = 5;
  int FFixedCols = 1;
  int FFixedRows = 1;
  int FDefaultColWidth = 64;
  int FDefaultRowHeight = 24;
  // The last column's entry follows the client width when read.
  mutable TGridExtents FColWidths;
  TGridExtents FRowHeights;
  TGridExtents FTabStops;
  int FGridLineWidth = 1;
  TGridOptions FOptions = kDefaultGridOptions;
  vcl::TColor FFixedColor;
  vcl::TColor FGradientStartColor;
  vcl::TColor FGradientEndColor;
  TGridDrawingStyle FDrawingStyle = gdsThemed;
  TGridDrawingStyle FInternalDrawingStyle = gdsThemed;
  TGridScrollBars FScrollBars = ssBoth;
  TGridBorderStyle FBorderStyle = bsSingleBorder;
  bool FCtl3D = true;
  TGridCoord FCurrent;
  TGridCoord FAnchor;
  TGridCoord FTopLeft;
  int FColOffset = 0;
  TGridState FGridState = gsNormal;
  int FSizingIndex = 0;
  int FSizingPos = 0;
  int FSizingOfs = 0;
  int FMoveIndex = 0;
  int FMovePos = 0;
  THotTrackCellInfo FHotTrackCell;
  vcl::TPoint FHitTest;
  vcl::TPoint FPanPoint;
  int FWheelAccumulator = 0;
  TInplaceEdit* FInplaceEdit = nullptr;
  bool FEditorMode = false;
  int FInplaceCol = -1;
  int FInplaceRow = -1;
  // The xor-drawn marks of sizing and moving, drawn at the end of each paint while shown.
  bool FSizingLineShown = false;
  bool FMoveMarkShown = false;
  // The area of the paint in progress, in client coordinates.
  vcl::TRect FExposed;
  // Scroll bars are treated as absent while the range is being recomputed.
  bool FUpdatingScrollRange = false;

 private:
  void DrawSizingLine(const TGridDrawInfo& info);
  void DrawMove();
  vcl::TRect SizingLineRect(const TGridDrawInfo& info) const;
  vcl::TRect MoveMarkRect() const;
  void PaintMarks(vcl::TCanvas& canvas);
  void MoveAndScroll(int mouse, int cellHit, TGridDrawInfo& info, bool horizontal, vcl::TPoint mousePt);
  int ResizeLine(const TGridAxisDrawInfo& axis) const;
  void InitTopLeftAndCurrent();
  void UpdateDrawingStyle();
  void SetHotTrack(const TGridCoord& cell);

  TGridFrame* FFrame = nullptr;
  TGridViewport* FViewport = nullptr;
  std::unique_ptr<vcl::TTimer> FScrollTimer;
};

}  // namespace lumora
