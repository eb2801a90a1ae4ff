#pragma once
// TOrbStringGrid: the skinned list of the main window (album list, iTunes-cache search results, backups list).
// Rows are selected as a whole through its own list of selected row numbers, independent of the grid's
// current cell; cells are painted from bitmap strips (row backgrounds with hover and selected frames, check
// boxes, radio buttons, a select-all check box in the header), with fonts per cell, column or row, free text
// attributes per cell, an optional add-on panel, an animated loader while the list fills, and a 96-DPI size.
//
// For the main window, in short:
//   grid->SetColCount(3); grid->SetRowCount(2); grid->SetFixedRows(1); grid->SetSelectStyle(ssSelectMulti);
//   grid->FResourceName_SelectRowsAllCheck.Add("0=GRIDSELECTROWSALLCHECK");   // header check, column 0
//   grid->FResourceName_SelectRowCheck.Add("0=GRIDSELECTROWCHECK2");          // row checks, column 0
//   grid->SetResourceName_RowBackOdd("GRIDBACK1"); grid->SetResourceName_RowBackEven("GRIDBACK2");
//   grid->FontNormal.Init(8, vcl::clGrayText, 0, vcl::DT_SINGLELINE | vcl::DT_VCENTER);
//   grid->Clear(); grid->SetNoData(true); ... SetCells / SetObjects / SetAttributes ...; SetNoData(false);
//   grid->OnSelectRows = ...;  grid->SelectedRows() holds the selected rows as decimal text, sorted.
#include <map>
#include <memory>
#include <string>

#include "controls/dpi_control.h"
#include "controls/grid/string_grid.h"
#include "foundation/hashed_string_list.h"
#include "platform/rtl/string_list.h"

namespace vcl {
class TImage;
}

namespace lumora {

class TOrbLabel;
class TOrbPanel;

enum TMouseMoveDirection { mdUP, mdDown, mdKeep };
enum TSelectStyle { ssSelectMulti, ssSelectSingle, ssSelectNone };

using TNotifyEventOnRow = std::function<void(rtl::TObject* Sender, int ARow)>;
using TNotifyEventOnCanSelectRow = std::function<void(rtl::TObject* Sender, int ARow, bool& CanSelect)>;
using TNotifyEventOnSelectRow = std::function<void(rtl::TObject* Sender, int ARow, bool IsSelect)>;
using TNotifyEventOnSelectRows = std::function<void(rtl::TObject* Sender)>;
using TNotifyEventOnCell = std::function<void(rtl::TObject* Sender, int ACol, int ARow)>;

class TOrbStringGrid : public TDPIScaled<TStringGrid> {
 public:
  explicit TOrbStringGrid(vcl::TComponent* AOwner);
  ~TOrbStringGrid() override;

  // ---- DPI: the 96-DPI size, scaled by containers only when AutosizeOnDPIChange is set -----------------
  const std::type_info& DPIClass() const override { return typeid(TOrbStringGrid); }
  void ChangeDPI(int DPIX, int DPIY) override;
  void ChangeOnParentDPI(int DPIX, int DPIY, double DPIAdjust) override;
  bool AutosizeOnDPIChange() const { return FAutosizeOnDPIChange; }
  void SetAutosizeOnDPIChange(bool value) { FAutosizeOnDPIChange = value; }

  // ---- Properties ---------------------------------------------------------------------------------------
  TSelectStyle SelectStyle() const { return FSelectStyle; }
  void SetSelectStyle(TSelectStyle value);
  const std::string& ResourceName_RowBackOdd() const { return FResourceName_RowBackOdd; }
  void SetResourceName_RowBackOdd(const std::string& value);
  const std::string& ResourceName_RowBackEven() const { return FResourceName_RowBackEven; }
  void SetResourceName_RowBackEven(const std::string& value);
  const std::string& ResourceName_Loader() const { return FResourceName_Loader; }
  void SetResourceName_Loader(const std::string& value);
  bool NoData() const { return FNoData; }
  void SetNoData(bool value) { FNoData = value; }
  bool SelectIgnore() const { return FSelectIgnore; }
  void SetSelectIgnore(bool value);
  // The selected rows as decimal text, numerically sorted, without duplicates.
  THashedStringIntegerList& SelectedRows();

  // ---- Row selection ------------------------------------------------------------------------------------
  void SelectRow(int Row, bool Select, bool WithMessage);
  void selectRows(TGridCoord StartCoord, TGridCoord StopCoord, bool Select, bool WithMessage);
  void selectRowsToogle(TGridCoord StartCoord, TGridCoord StopCoord, bool MouseMoveDirectionChanged, bool WithMessage);
  void selectRowsAll();
  void SelectRowsClear();
  bool IsRowSelected(int Row);
  // The header check box status ("1" all, "2" some, absent none) of the first header check column.
  void SetSelectRowsAllCheckStatus(const std::string& StatusValue);
  std::string SelectRowsAllCheckStatus() const;

  // ---- Content ------------------------------------------------------------------------------------------
  void Clear();
  void DeleteRowAt(int RowIndex);
  void AddFontAtCell(int Col, int Row, const TFontSimple& NewFont);
  void AddFontAtCol(int Col, const TFontSimple& NewFont);
  void AddFontAtRow(int Row, const TFontSimple& NewFont);
  std::string GetAttributes(int ACol, int ARow) const;
  void SetAttributes(int ACol, int ARow, const std::string& Value);
  void UpdateHeightFitRowHeight();

  // ---- Add-on panel and loader --------------------------------------------------------------------------
  TOrbPanel* PanelAddon();
  void AddControlToPanelAddon(const std::string& ControlID, vcl::TControl* Control);
  vcl::TControl* GetControlOnPanelAddon(const std::string& ControlID);
  void LoadStart(const std::string& LoadString);
  void LoadFinish();
  vcl::TImage* ImageLoader = nullptr;
  TOrbLabel* LabelLoader = nullptr;

  // ---- Public lists and fonts ---------------------------------------------------------------------------
  rtl::THashedStringList FResourceName_RowBack;             // row -> background resource
  rtl::THashedStringList FResourceName_Cols;                // kept, not consulted
  rtl::THashedStringList FResourceName_SelectRowCheck;      // column -> check-box strip (4 frames)
  rtl::THashedStringList FResourceName_SelectRowsAllCheck;  // column -> header check strip (3 frames)
  rtl::THashedStringList FResourceName_SelectRowRadio;      // column -> radio strip (4 frames)
  rtl::THashedStringList FResourceName_Cell;                // row-column -> background resource
  TFontSimple FontNormal, FontFixed, FontSelected;

  // ---- Events -------------------------------------------------------------------------------------------
  TNotifyEventOnCanSelectRow OnCanSelectRow;
  TNotifyEventOnSelectRow OnSelectRow;
  TNotifyEventOnSelectRows OnSelectRows;
  vcl::TNotifyEvent OnSelectRowsAll;
  vcl::TNotifyEvent OnSelectRowsClear;
  TNotifyEventOnCell OnMouseEnterCell;
  TNotifyEventOnCell OnMouseLeaveCell;
  TNotifyEventOnRow OnRightClickRow;
  vcl::TNotifyEvent OnBeforeClear;

  void MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int X, int Y) override;
  void MouseMove(vcl::TShiftState shift, int X, int Y) override;
  void MouseUp(vcl::TMouseButton button, vcl::TShiftState shift, int X, int Y) override;
  bool DoMouseWheel(vcl::TShiftState shift, int wheelDelta, vcl::TPoint mousePos) override;
  void CMMouseLeave() override;
  void Notification(vcl::TComponent* component, vcl::TOperation operation) override;

  // What a row's background is painted from, and which of the strip's frames (for tests and the gallery).
  std::string RowBackResource(int ACol, int ARow) const;
  TGridCoord MouseEnterCell() const { return FMouseEnterInGridCoord; }

 protected:
  void Paint() override;
  void PaintCell(int ACol, int ARow, vcl::TRect ARect, TGridDrawState AState) override;
  void PaintCellBackground(const vcl::TRect& ARect, vcl::TColor AColor, TGridDrawState AState, int ACol,
                           int ARow) override;
  void PaintCellHighlight(const vcl::TRect& ARect, TGridDrawState AState, int ACol, int ARow) override;
  void ContentsScrolled() override;

 private:
  // Empties the selection, with or without repainting the rows that were selected.
  void EmptySelection(bool repaint);
  bool HasHeaderCheck() const { return FResourceName_SelectRowsAllCheck.Count() > 0; }
  void PaintStripFrame(const vcl::TRect& cell, int ACol, const std::string& name, int frame, int frames);
  const TFontSimple* FontFor(int ACol, int ARow);
  // Moves every row-keyed entry above a deleted row one row up and drops the deleted row's entries.
  void ShiftRowKeys(int deletedRow);

  std::unique_ptr<std::map<std::string, std::string>> FAttributes;
  std::unique_ptr<THashedStringIntegerList> FSelectedRows;
  TGridCoord FMouseDownInGridCoord{-1, -1};
  // The last left press fell outside every cell (its press row is then column 0 of the last row, which a
  // press on that very cell also records; this flag tells the two apart).
  bool FPressedOutside = false;
  TGridCoord FMouseMoveToGridCoord{-1, -1};
  TGridCoord FMouseEnterInGridCoord{-1, -1};
  TMouseMoveDirection FMouseMoveDirection = mdKeep;
  TSelectStyle FSelectStyle = ssSelectMulti;
  std::string FResourceName_RowBackOdd;
  std::string FResourceName_RowBackEven;
  bool FNoData = false;
  rtl::THashedStringList FSelectRowsAllCheckStatus;
  rtl::TStringList FControlsInPanelAddon;
  std::string FResourceName_Loader;
  bool FSelectIgnore = false;
  std::unique_ptr<std::map<std::string, TFontSimple>> FFonts;
  TOrbPanel* FPanelAddon = nullptr;
  bool FAutosizeOnDPIChange = true;
  vcl::TPoint FPanelDragStart;
};

}  // namespace lumora
