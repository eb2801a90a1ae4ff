// The Orb string grid's row selection, mouse handling, fonts, attributes, add-on panel, loader and DPI.
// Its painting is in orb_grid_paint.cpp.
#include "controls/grid/orb_string_grid.h"

#include <algorithm>

#include "controls/orb_label.h"
#include "controls/orb_panel.h"
#include "foundation/gui/resources.h"
#include "platform/rtl/sys_utils.h"
#include "platform/vcl/stdctrls.h"

namespace lumora {

namespace {
// The loader's picture bytes; a resource that cannot be found gives no picture.
rtl::TMemoryStream* LoaderStream(const std::string& name) {
  try {
    return GetResourceStream(name);
  } catch (const EResNotFound&) {
    return nullptr;
  }
}
}  // namespace

TOrbStringGrid::TOrbStringGrid(vcl::TComponent* AOwner) : TDPIScaled<TStringGrid>(AOwner) {
  vcl::TFont f = Font();
  f.Name = "Arial";
  f.Size = 9;
  f.Color = vcl::clBlack;
  f.PixelsPerInch = MonitorDpiY();
  SetFont(f);
  FSelectRowsAllCheckStatus.SetSorted(false);
}

TOrbStringGrid::~TOrbStringGrid() {
  // The loader lies on the grid's parent; the grid frees it (its parent may have freed it already).
  for (vcl::TControl* c : {static_cast<vcl::TControl*>(ImageLoader), static_cast<vcl::TControl*>(LabelLoader)})
    if (c) RemoveFreeNotification(c);
  delete ImageLoader;
  delete LabelLoader;
}

void TOrbStringGrid::Notification(vcl::TComponent* component, vcl::TOperation operation) {
  TDPIScaled<TStringGrid>::Notification(component, operation);
  if (operation != vcl::opRemove) return;
  if (component == ImageLoader) ImageLoader = nullptr;
  if (component == LabelLoader) LabelLoader = nullptr;
}

// ---- DPI -----------------------------------------------------------------------------------------------
void TOrbStringGrid::ChangeDPI(int, int DPIY) {
  vcl::TFont f = Font();
  f.PixelsPerInch = DPIY;
  SetFont(f);
  Invalidate();
}

// Bounds follow the parent's DPI step only while FAutosizeOnDPIChange is set; with it cleared, a
// grid 360 wide stays 360 when its panel goes back from 2x to 1x.
void TOrbStringGrid::ChangeOnParentDPI(int, int, double DPIAdjust) {
  if (FAutosizeOnDPIChange) ScaleToDPI(DPIAdjust);
}

// ---- Properties ----------------------------------------------------------------------------------------
void TOrbStringGrid::SetSelectStyle(TSelectStyle value) {
  // Switching to single empties the selection without repainting and without OnSelectRowsClear.
  // Switching to none keeps the list, but IsRowSelected then answers false for every row.
  if (value == FSelectStyle) return;
  FSelectStyle = value;
  if (value == ssSelectSingle) EmptySelection(false);
}

void TOrbStringGrid::SetResourceName_RowBackOdd(const std::string& value) {
  // An empty name is ignored, so the previous background resource stays in use.
  if (!value.empty()) FResourceName_RowBackOdd = value;
}

void TOrbStringGrid::SetResourceName_RowBackEven(const std::string& value) {
  if (!value.empty()) FResourceName_RowBackEven = value;
}

void TOrbStringGrid::SetResourceName_Loader(const std::string& value) {
  // Only the first name is taken: once a loader resource is set, later calls, such as "OTHER"
  // after "GRIDLOADERGIF", change nothing.
  if (FResourceName_Loader.empty()) FResourceName_Loader = value;
}

void TOrbStringGrid::SetSelectIgnore(bool value) {
  FSelectIgnore = value;
  // With FNoData set, nothing is refreshed.
  if (!FNoData) Refresh();
}

THashedStringIntegerList& TOrbStringGrid::SelectedRows() {
  // The list is created on first use. dupIgnore makes a second Add of the same row number a no-op,
  // so selecting a row twice keeps one entry.
  if (!FSelectedRows) {
    FSelectedRows = std::make_unique<THashedStringIntegerList>();
    FSelectedRows->SetSorted(true);
    FSelectedRows->SetDuplicates(rtl::dupIgnore);
  }
  return *FSelectedRows;
}

// ---- Row selection -------------------------------------------------------------------------------------
bool TOrbStringGrid::IsRowSelected(int Row) {
  // No list yet, or style none, means no row counts as selected.
  if (FSelectStyle == ssSelectNone || !FSelectedRows) return false;
  return FSelectedRows->IndexOf(rtl::IntToStr(Row)) >= 0;
}

void TOrbStringGrid::SelectRow(int Row, bool Select, bool WithMessage) {
  // With one fixed row and RowCount 4, rows 0..3 pass this guard while 7 and -1 return at once.
  // Row 0, the last fixed row, passes but skips the selection block below, so it only raises
  // OnSelectRow.
  if (FNoData || Row > RowCount() - 1 || Row < FixedRows() - 1) return;
  // Any event handler may free the grid; each step after an event checks the watch before touching
  // a member.
  vcl::TComponentWatch watch(this);
  if (Row >= FixedRows()) {
    if (Select) {
      bool canSelect = true;
      // A handler that clears canSelect leaves the row unselected, but OnSelectRow below still
      // reports it with Select true.
      vcl::CallEvent(OnCanSelectRow, this, Row, canSelect);
      if (!watch.Alive()) return;
      if (canSelect) {
        // In single style the previous rows are cleared, and repainted, before the new one is
        // added.
        if (FSelectStyle == ssSelectSingle) EmptySelection(true);
        SelectedRows().Add(rtl::IntToStr(Row));
        RepaintRow(Row);
        // With 3 data rows and rows 1 and 3 selected, 2 < 3 gives "2" (some). Adding row 2 makes
        // the count 3, which gives "1" (all).
        if (FSelectStyle == ssSelectMulti && HasHeaderCheck())
          SetSelectRowsAllCheckStatus(SelectedRows().Count() < RowCount() - FixedRows() ? "2" : "1");
      }
    } else {
      // Deselecting a row that is not in the list repaints nothing. The header still becomes "2"
      // if any row remains, else "0", which removes its status entry.
      const int index = SelectedRows().IndexOf(rtl::IntToStr(Row));
      if (index >= 0) {
        SelectedRows().Delete(index);
        RepaintRow(Row);
      }
      if (FSelectStyle == ssSelectMulti && HasHeaderCheck())
        SetSelectRowsAllCheckStatus(SelectedRows().Count() > 0 ? "2" : "0");
    }
  }
  // The event fires whenever WithMessage is set and the guard passed, including refused rows and
  // the last fixed row.
  if (WithMessage) vcl::CallEvent(OnSelectRow, this, Row, Select);
}

void TOrbStringGrid::selectRows(TGridCoord StartCoord, TGridCoord StopCoord, bool Select, bool WithMessage) {
  // The range is inclusive in either order: a press on row 7 with row 3 as the earlier press
  // selects 3..7.
  const int from = std::min(StartCoord.Y, StopCoord.Y), to = std::max(StartCoord.Y, StopCoord.Y);
  vcl::TComponentWatch watch(this);
  for (int row = from; row <= to && watch.Alive(); ++row) SelectRow(row, Select, WithMessage);
}

void TOrbStringGrid::selectRowsToogle(TGridCoord StartCoord, TGridCoord StopCoord, bool MouseMoveDirectionChanged,
                                      bool WithMessage) {
  // The walk starts at StartCoord and moves one row at a time toward StopCoord, up or down.
  const int step = StartCoord.Y <= StopCoord.Y ? 1 : -1;
  vcl::TComponentWatch watch(this);
  for (int row = StartCoord.Y; watch.Alive(); row += step) {
    // Without a direction change the start row is skipped, because the previous step already
    // toggled it; after a change the stop row is skipped instead. Dragging from 3: 3→4 toggles 4,
    // 4→6 toggles 5 and 6, and 6→5 (changed) toggles 6 but not 5.
    const bool skip =
        (row == StartCoord.Y && !MouseMoveDirectionChanged) || (row == StopCoord.Y && MouseMoveDirectionChanged);
    if (!skip) SelectRow(row, !IsRowSelected(row), WithMessage);
    // The stop row ends the loop after it is handled; a freed grid ends it earlier.
    if (row == StopCoord.Y) break;
  }
}

void TOrbStringGrid::selectRowsAll() {
  if (FNoData) return;
  vcl::TComponentWatch watch(this);
  // Cleared without repainting, since the whole grid is repainted below after every row is added.
  EmptySelection(false);
  for (int row = FixedRows(); row < RowCount() && watch.Alive(); ++row) SelectRow(row, true, true);
  if (!watch.Alive()) return;
  if (FSelectStyle == ssSelectMulti && HasHeaderCheck()) SetSelectRowsAllCheckStatus("1");
  RepaintGrid();
  vcl::CallEvent(OnSelectRowsAll, this);
}

// Style none keeps the list untouched.
void TOrbStringGrid::EmptySelection(bool repaint) {
  if (FSelectStyle == ssSelectNone) return;
  std::vector<int> rows;
  bool whole = false;
  if (repaint && FSelectedRows) {
    // Up to 10 rows are repainted one by one; more make the whole grid repaint.
    if (FSelectedRows->Count() > 10)
      whole = true;
    else
      for (int i = 0; i < FSelectedRows->Count(); ++i) rows.push_back(rtl::StrToIntDef(FSelectedRows->Strings(i), -1));
  }
  if (FSelectedRows) FSelectedRows->Clear();
  // Status "0" deletes the header's entry, so SelectRowsAllCheckStatus then returns "".
  if (FSelectStyle == ssSelectMulti && HasHeaderCheck() && !FNoData) SetSelectRowsAllCheckStatus("0");
  if (whole) RepaintGrid();
  for (int row : rows)
    if (row >= 0) RepaintRow(row);
}

void TOrbStringGrid::SelectRowsClear() {
  // The public form: repaints the cleared rows and reports OnSelectRowsClear, which EmptySelection
  // alone never does.
  EmptySelection(true);
  vcl::CallEvent(OnSelectRowsClear, this);
}

std::string TOrbStringGrid::SelectRowsAllCheckStatus() const {
  if (!HasHeaderCheck()) return {};
  auto& self = const_cast<TOrbStringGrid&>(*this);
  // Names(0) is the column of the first header-check entry; "0=GRIDSELECTROWSALLCHECK" gives "0",
  // and the status list is keyed by that column.
  return self.FSelectRowsAllCheckStatus.Values(self.FResourceName_SelectRowsAllCheck.Names(0));
}

void TOrbStringGrid::SetSelectRowsAllCheckStatus(const std::string& StatusValue) {
  if (!HasHeaderCheck()) return;
  const std::string column = FResourceName_SelectRowsAllCheck.Names(0);
  // An unchanged status returns without repainting the header.
  if (FSelectRowsAllCheckStatus.Values(column) == StatusValue) return;
  // Only "1" and "2" are stored; any other value, such as "0", deletes the entry, so "none" reads
  // back as "".
  if (StatusValue == "1" || StatusValue == "2") {
    FSelectRowsAllCheckStatus.SetValues(column, StatusValue);
  } else {
    const int index = FSelectRowsAllCheckStatus.IndexOfName(column);
    if (index >= 0) FSelectRowsAllCheckStatus.Delete(index);
  }
  // Row 0 holds the header check box.
  RepaintRow(0);
}

// ---- Content -------------------------------------------------------------------------------------------
void TOrbStringGrid::Clear() {
  // Attributes and per-row backgrounds go before OnBeforeClear; fonts and cell backgrounds are
  // kept.
  if (FAttributes) FAttributes->clear();
  FResourceName_RowBack.Clear();
  vcl::TComponentWatch watch(this);
  vcl::CallEvent(OnBeforeClear, this);
  if (!watch.Alive()) return;
  // The selection is emptied with repainting, so at most 10 selected rows repaint one by one.
  EmptySelection(true);
  // Only rows that hold data have cells to clear.
  std::vector<int> rows;
  RowData().ForAll([&](int row, void*) {
    if (row >= FixedRows()) rows.push_back(row);
    return 0;
  });
  // Rows are collected during the walk and cleared after it, so row storage does not change while
  // ForAll runs. Fixed rows keep their cells, for example the "Album" header.
  for (int row : rows) Rows(row).Clear();
  // One empty data row remains: with one fixed row, RowCount becomes 2.
  SetRowCount(FixedRows() + 1);
}

void TOrbStringGrid::ShiftRowKeys(int deletedRow) {
  // Only rows after the deleted one move: with deletedRow 2, row 5 becomes 4 and row 1 stays 1.
  auto shifted = [deletedRow](int row) { return row > deletedRow ? row - 1 : row; };
  if (FSelectedRows) {
    std::vector<int> rows;
    for (int i = 0; i < FSelectedRows->Count(); ++i) rows.push_back(rtl::StrToIntDef(FSelectedRows->Strings(i), -1));
    FSelectedRows->Clear();
    // The deleted row's own entry is dropped; a selected "5" comes back as "4".
    for (int row : rows)
      if (row >= 0 && row != deletedRow) FSelectedRows->Add(rtl::IntToStr(shifted(row)));
  }
  // Keys "col-row" (attributes), "row-col" and "row-" (fonts, cell backgrounds), "row" (row backgrounds).
  auto rekey = [&](const std::string& key, bool rowFirst) -> std::string {
    const size_t dash = key.find('-');
    if (dash == std::string::npos && rowFirst) {
      const int row = rtl::StrToIntDef(key, -1);
      // A bare "row" key, used for row backgrounds, is shifted or dropped. Text that is not a
      // number, such as "abc", is kept unchanged.
      return row == deletedRow ? std::string() : row < 0 ? key : rtl::IntToStr(shifted(row));
    }
    if (dash == std::string::npos) return key;
    const std::string a = key.substr(0, dash), b = key.substr(dash + 1);
    const std::string& rowText = rowFirst ? a : b;
    // "-1" is a column font and is kept; "4-" is a row font and becomes "3-" after deleting row 2.
    if (rowText.empty()) return key;  // a column key
    const int row = rtl::StrToIntDef(rowText, -1);
    if (row < 0) return key;
    if (row == deletedRow) return {};
    // Attribute "1-5" (col-row) becomes "1-4", and font "3-1" (row-col) becomes "2-1".
    return rowFirst ? rtl::IntToStr(shifted(row)) + "-" + b : a + "-" + rtl::IntToStr(shifted(row));
  };
  if (FAttributes) {
    // Built into a new map rather than renamed in place, so a moved key such as "1-3"→"1-2" cannot
    // overwrite an entry that has not yet been read.
    std::map<std::string, std::string> next;
    for (const auto& [k, v] : *FAttributes)
      if (std::string nk = rekey(k, false); !nk.empty()) next[nk] = v;
    *FAttributes = std::move(next);
  }
  if (FFonts) {
    std::map<std::string, TFontSimple> next;
    for (const auto& [k, v] : *FFonts)
      if (std::string nk = rekey(k, true); !nk.empty()) next[nk] = v;
    *FFonts = std::move(next);
  }
  for (rtl::THashedStringList* list : {&FResourceName_RowBack, &FResourceName_Cell}) {
    rtl::TStringList kept;
    for (int i = 0; i < list->Count(); ++i)
      if (std::string nk = rekey(list->Names(i), true); !nk.empty()) kept.Add(nk + "=" + list->ValueFromIndex(i));
    list->Clear();
    for (int i = 0; i < kept.Count(); ++i) list->Add(kept.Strings(i));
  }
}

void TOrbStringGrid::DeleteRowAt(int RowIndex) {
  // A bad index throws EInvalidGridOperation, so nothing after it runs.
  if (RowIndex < 0 || RowIndex >= RowCount()) InvalidGridOp(SIndexOutOfRange);
  const int top = TopRow();
  RemoveRow(RowIndex);
  // Keys are shifted only after the grid itself has lost the row, so cells, selection and
  // attributes move up together.
  ShiftRowKeys(RowIndex);
  // The earlier top row is kept, limited to the new last row.
  SetTopRow(std::min(top, RowCount() - 1));
  // The header state is recomputed from the shifted selection: none "0", some "2", all "1".
  if (FSelectStyle == ssSelectMulti && HasHeaderCheck() && !FNoData)
    SetSelectRowsAllCheckStatus(SelectedRows().Count() == 0                         ? "0"
                                : SelectedRows().Count() < RowCount() - FixedRows() ? "2"
                                                                                    : "1");
  RepaintGrid();
}

void TOrbStringGrid::AddFontAtCell(int Col, int Row, const TFontSimple& NewFont) {
  if (!FFonts) FFonts = std::make_unique<std::map<std::string, TFontSimple>>();
  (*FFonts)[rtl::IntToStr(Row) + "-" + rtl::IntToStr(Col)] = NewFont;
}

void TOrbStringGrid::AddFontAtCol(int Col, const TFontSimple& NewFont) {
  if (!FFonts) FFonts = std::make_unique<std::map<std::string, TFontSimple>>();
  (*FFonts)["-" + rtl::IntToStr(Col)] = NewFont;
}

void TOrbStringGrid::AddFontAtRow(int Row, const TFontSimple& NewFont) {
  if (!FFonts) FFonts = std::make_unique<std::map<std::string, TFontSimple>>();
  (*FFonts)[rtl::IntToStr(Row) + "-"] = NewFont;
}

std::string TOrbStringGrid::GetAttributes(int ACol, int ARow) const {
  if (!FAttributes) return {};
  auto it = FAttributes->find(rtl::IntToStr(ACol) + "-" + rtl::IntToStr(ARow));
  // A cell with no attribute gives an empty string.
  return it == FAttributes->end() ? std::string() : it->second;
}

void TOrbStringGrid::SetAttributes(int ACol, int ARow, const std::string& Value) {
  if (!FAttributes) FAttributes = std::make_unique<std::map<std::string, std::string>>();
  (*FAttributes)[rtl::IntToStr(ACol) + "-" + rtl::IntToStr(ARow)] = Value;
}

void TOrbStringGrid::UpdateHeightFitRowHeight() {
  const int row = DefaultRowHeight();
  // The height is rounded down to a whole number of rows: 110 with 24-pixel rows gives 110/24 = 4
  // rows, so 96. A zero row height is skipped to avoid dividing by zero.
  if (row > 0 && Height() % row != 0) SetHeight(Height() / row * row);
}

// ---- Add-on panel and loader ---------------------------------------------------------------------------
TOrbPanel* TOrbStringGrid::PanelAddon() {
  if (FPanelAddon) return FPanelAddon;
  // Created once, on first use, inside the grid.
  FPanelAddon = new TOrbPanel(this);
  FPanelAddon->SetParent(this);
  // Inset from the grid: a 300×200 grid gives the rectangle 10,30 to 270,170.
  FPanelAddon->SetBounds(10, 30, Width() - 40, Height() - 60);
  FPanelAddon->SetVisible(false);
  // Dragged with the left button, the panel follows the pointer as a window follows its caption.
  FPanelAddon->OnMouseDown = [this](rtl::TObject*, vcl::TMouseButton button, vcl::TShiftState, int x, int y) {
    // Screen coordinates are used, since the panel's own client coordinates shift as it moves.
    if (button == vcl::mbLeft) FPanelDragStart = FPanelAddon->ClientToScreen({x, y});
  };
  FPanelAddon->OnMouseMove = [this](rtl::TObject*, vcl::TShiftState shift, int x, int y) {
    if (!(shift & vcl::ssLeft)) return;
    const vcl::TPoint at = FPanelAddon->ClientToScreen({x, y});
    FPanelAddon->SetBounds(FPanelAddon->Left() + at.X - FPanelDragStart.X,
                           FPanelAddon->Top() + at.Y - FPanelDragStart.Y, FPanelAddon->Width(), FPanelAddon->Height());
    // Each move measures from the last pointer position, so the offsets do not add up.
    FPanelDragStart = at;
  };
  return FPanelAddon;
}

void TOrbStringGrid::AddControlToPanelAddon(const std::string& ControlID, vcl::TControl* Control) {
  // Registering a control creates the panel if needed, even for a null control.
  TOrbPanel* panel = PanelAddon();
  FControlsInPanelAddon.AddObject(ControlID, Control);
  if (Control) Control->SetParent(panel);
}

vcl::TControl* TOrbStringGrid::GetControlOnPanelAddon(const std::string& ControlID) {
  const int index = FControlsInPanelAddon.IndexOf(ControlID);
  // An unknown ID gives nullptr.
  return index < 0 ? nullptr : static_cast<vcl::TControl*>(FControlsInPanelAddon.Objects(index));
}

void TOrbStringGrid::LoadStart(const std::string& LoadString) {
  // The grid is hidden even without a loader resource; LoadFinish shows it again.
  Hide();
  if (FResourceName_Loader.empty()) return;
  vcl::TWinControl* parent = Parent();
  // Picture and label are created together, once, on the grid's parent so they stay visible while
  // the grid is hidden. FreeNotification makes Notification clear these pointers if the parent
  // frees them first.
  if (!ImageLoader) {
    ImageLoader = new vcl::TImage(this);
    FreeNotification(ImageLoader);
    ImageLoader->SetParent(parent);
    ImageLoader->AutoSize = true;
    // Without the resource the image stays empty, and the label is then centred on its own.
    if (rtl::TMemoryStream* stream = LoaderStream(FResourceName_Loader)) {
      ImageLoader->Picture().LoadFromBytes(stream->Memory(), static_cast<size_t>(stream->Size()));
      ImageLoader->SetBounds(0, 0, ImageLoader->Picture().Width(), ImageLoader->Picture().Height());
      ImageLoader->PictureChanged();
    }
    ImageLoader->AnimationSpeed = 200;
    LabelLoader = new TOrbLabel(this);
    FreeNotification(LabelLoader);
    LabelLoader->SetParent(parent);
    LabelLoader->Transparent = true;
    LabelLoader->FontDI().SetColor(9276813);
    LabelLoader->FontDI().SetStyle(vcl::fsBold);
    LabelLoader->FontDI().SetSize(9);
    LabelLoader->SyncFontDI();
  }
  // The image has a width only if the resource was loaded.
  const bool picture = ImageLoader->Picture().Width() > 0;
  // Centred over the grid in parent coordinates: a 300×200 grid at 40,20 puts the picture at 40 +
  // (300 − w)/2.
  ImageLoader->SetBounds(Left() + (Width() - ImageLoader->Width()) / 2, Top() + (Height() - ImageLoader->Height()) / 2,
                         ImageLoader->Width(), ImageLoader->Height());
  ImageLoader->SetAnimate(true);
  ImageLoader->Show();
  if (!LoadString.empty()) {
    const int dpi = MonitorDpiY();
    // The label's font follows the current monitor DPI each time loading starts.
    LabelLoader->ChangeDPI(dpi, dpi);
    LabelLoader->SetCaption(LoadString);
    // The text sits just below the picture, or is vertically centred when there is none.
    const int top =
        picture ? ImageLoader->Top() + ImageLoader->Height() : Top() + (Height() - LabelLoader->Height()) / 2;
    LabelLoader->SetBounds(Left() + (Width() - LabelLoader->Width()) / 2, top, LabelLoader->Width(),
                           LabelLoader->Height());
    LabelLoader->Show();
  } else {
    LabelLoader->Hide();
  }
}

void TOrbStringGrid::LoadFinish() {
  Show();
  if (FResourceName_Loader.empty()) return;
  // Either control may already have been freed with the parent, leaving its pointer null.
  if (ImageLoader) {
    ImageLoader->SetAnimate(false);
    ImageLoader->Hide();
  }
  if (LabelLoader) LabelLoader->Hide();
}

// ---- Mouse ---------------------------------------------------------------------------------------------
void TOrbStringGrid::MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int X, int Y) {
  // Only the left button is handled here; the others go straight to the base grid.
  if (button != vcl::mbLeft) return TStringGrid::MouseDown(button, shift, X, Y);
  vcl::TComponentWatch watch(this);
  const TGridCoord cell = MouseCoord(X, Y);
  // A press outside every cell gives -1,-1, which also lands in this branch but fails the cell.X
  // test and does nothing.
  if (cell.Y < FixedRows()) {
    // The header check box selects all rows, or none when all were selected.
    if (!FSelectIgnore && FSelectStyle == ssSelectMulti && HasHeaderCheck() && !FNoData && cell.X >= 0 &&
        !FResourceName_SelectRowsAllCheck.Values(rtl::IntToStr(cell.X)).empty()) {
      // When all rows are selected ("1") the click clears them; from "2" or none it selects them
      // all.
      if (SelectRowsAllCheckStatus() == "1")
        SelectRowsClear();
      else
        selectRowsAll();
      if (!watch.Alive()) return;
    }
  } else if (!FSelectIgnore) {
    // A new press resets the drag's last-reached row, so a drag measures from this press.
    FMouseMoveToGridCoord = {-1, -1};
    if (shift & vcl::ssCtrl) {
      RepaintGrid();
      SelectRow(cell.Y, !IsRowSelected(cell.Y), true);
    } else if (shift & vcl::ssShift) {
      // Shift selects from the row of the previous press through this one, without deselecting
      // anything.
      selectRows(cell, FMouseDownInGridCoord, true, true);
    } else if (FSelectStyle == ssSelectSingle) {
      SelectRow(cell.Y, true, true);
    } else if (FSelectStyle == ssSelectMulti) {
      SelectRow(cell.Y, !IsRowSelected(cell.Y), true);
    }
    if (!watch.Alive()) return;
    // The press cell is kept as the anchor for Shift clicks and drags.
    FMouseDownInGridCoord = cell;
  }
  FPressedOutside = cell.X == -1 && cell.Y == -1;
  // After a press outside, a Shift click selects from the last row.
  if (FPressedOutside) FMouseDownInGridCoord = {0, RowCount() - 1};
  TStringGrid::MouseDown(button, shift, X, Y);
}

void TOrbStringGrid::MouseMove(vcl::TShiftState shift, int X, int Y) {
  vcl::TComponentWatch watch(this);
  const TGridCoord cell = MouseCoord(X, Y);
  // Hover tracking covers data cells only; fixed cells count as outside.
  if (cell.X >= FixedCols() && cell.Y >= FixedRows()) {
    if (!(cell == FMouseEnterInGridCoord)) {
      const TGridCoord old = FMouseEnterInGridCoord;
      // The previous cell gets OnMouseLeaveCell before the new one gets OnMouseEnterCell; both
      // rows repaint for the hover frame.
      if (old.X != -1) vcl::CallEvent(OnMouseLeaveCell, this, old.X, old.Y);
      if (!watch.Alive()) return;
      vcl::CallEvent(OnMouseEnterCell, this, cell.X, cell.Y);
      if (!watch.Alive()) return;
      FMouseEnterInGridCoord = cell;
      if (old.Y >= 0) RepaintRow(old.Y);
      RepaintRow(cell.Y);
    }
    // Dragging with the left button toggles the rows passed since the last row reached.
    if ((shift & vcl::ssLeft) && !FSelectIgnore) {
      // The reference row is the last row the drag reached, else the press row, else the grid's
      // current cell.
      const TGridCoord ref = FMouseMoveToGridCoord.X != -1   ? FMouseMoveToGridCoord
                             : FMouseDownInGridCoord.X != -1 ? FMouseDownInGridCoord
                                                             : TGridCoord{Col(), Row()};
      if (cell.Y != ref.Y) {
        // Direction is measured from the press row, and is mdKeep back on it. Moving from 5 to 3
        // with press row 3 gives mdKeep, so rows 5 and 4 toggle and row 3 is kept.
        FMouseMoveDirection = cell.Y > FMouseDownInGridCoord.Y   ? mdUP
                              : cell.Y < FMouseDownInGridCoord.Y ? mdDown
                                                                 : mdKeep;
        // The direction counts as changed when the pointer turns back toward the press row: from 6
        // to 5 with press row 3, 6 >= 5 while the direction is not mdDown.
        const bool changed = FMouseMoveDirection == mdKeep || ((ref.Y >= cell.Y) != (FMouseMoveDirection == mdDown));
        selectRowsToogle(ref, cell, changed, true);
        if (!watch.Alive()) return;
        FMouseMoveToGridCoord = cell;
      }
    }
  } else if (FMouseEnterInGridCoord.X != -1) {
    const TGridCoord old = FMouseEnterInGridCoord;
    vcl::CallEvent(OnMouseLeaveCell, this, old.X, old.Y);
    if (!watch.Alive()) return;
    RepaintRow(old.Y);
    FMouseEnterInGridCoord = {-1, -1};
  }
  TStringGrid::MouseMove(shift, X, Y);
}

void TOrbStringGrid::MouseUp(vcl::TMouseButton button, vcl::TShiftState shift, int X, int Y) {
  vcl::TComponentWatch watch(this);
  if (!FSelectIgnore) {
    const TGridCoord cell = MouseCoord(X, Y);
    if (button == vcl::mbRight) {
      // A right click reports the row under the pointer, -1 outside the cells.
      vcl::CallEvent(OnRightClickRow, this, cell.Y);
    } else if (button == vcl::mbLeft) {
      // A press and release outside the cells (below the rows) empties the selection.
      if (cell.X == -1 && cell.Y == -1 && FPressedOutside) SelectRowsClear();
      if (!watch.Alive()) return;
      // Ending the drag resets its reference, and OnSelectRows follows every left release.
      FMouseMoveToGridCoord = {-1, -1};
      vcl::CallEvent(OnSelectRows, this);
    }
    if (!watch.Alive()) return;
  }
  TStringGrid::MouseUp(button, shift, X, Y);
}

bool TOrbStringGrid::DoMouseWheel(vcl::TShiftState, int wheelDelta, vcl::TPoint) {
  // Every wheel message scrolls one line, whatever its delta.
  WMVScroll(wheelDelta <= 0 ? SB_LINEDOWN : SB_LINEUP, 0);
  return true;
}

void TOrbStringGrid::CMMouseLeave() {
  vcl::TComponentWatch watch(this);
  TStringGrid::CMMouseLeave();
  // The base handler may free the grid; nothing is done when no cell is hovered.
  if (!watch.Alive() || FMouseEnterInGridCoord.X == -1) return;
  const TGridCoord old = FMouseEnterInGridCoord;
  // The hovered cell is cleared before the event, so a handler already sees no hovered cell.
  FMouseEnterInGridCoord = {-1, -1};
  vcl::CallEvent(OnMouseLeaveCell, this, old.X, old.Y);
  if (watch.Alive()) RepaintRow(old.Y);
}

}  // namespace lumora
