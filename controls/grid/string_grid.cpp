/*
 * Stores text and an object per cell in nested sparse lists and exposes single rows and columns as
 * string-list views. FData maps a row to a TStringSparseList keyed by column. FRows and FCols
 * cache one TStringGridStrings view per line; the grid creates these views on demand, owns them
 * and frees them. Each write goes through SetCells or SetObjects, which create the row list and
 * both views before CellChanged repaints. While an update is open, CellChanged only records that a
 * repaint is due, and SetUpdateState(false) then invalidates once.
 */
#include "controls/grid/string_grid.h"

namespace lumora {

// ---- TStringGridStrings --------------------------------------------------------------------------------
int TStringGridStrings::Count() const {
  if (FIndex == 0) return 0;
  // A row view has one entry per column and a column view one per row; for example, FIndex 3 gives
  // ColCount entries and FIndex -4 gives RowCount.
  return FIndex > 0 ? FGrid->ColCount() : FGrid->RowCount();
}

std::string TStringGridStrings::Strings(int index) const {
  if (FIndex == 0) return {};
  // Decodes the line from FIndex: 3 reads Cells(index, 2), and -4 reads Cells(3, index).
  return FIndex > 0 ? FGrid->Cells(index, FIndex - 1) : FGrid->Cells(-FIndex - 1, index);
}

void TStringGridStrings::SetStrings(int index, const std::string& text) {
  if (FIndex == 0) return;
  if (FIndex > 0)
    FGrid->SetCells(index, FIndex - 1, text);
  else
    FGrid->SetCells(-FIndex - 1, index, text);
}

rtl::TObject* TStringGridStrings::Objects(int index) const {
  if (FIndex == 0) return nullptr;
  return FIndex > 0 ? FGrid->Objects(index, FIndex - 1) : FGrid->Objects(-FIndex - 1, index);
}

void TStringGridStrings::SetObjects(int index, rtl::TObject* object) {
  if (FIndex == 0) return;
  if (FIndex > 0)
    FGrid->SetObjects(index, FIndex - 1, object);
  else
    FGrid->SetObjects(-FIndex - 1, index, object);
}

int TStringGridStrings::Add(const std::string& text) {
  for (int i = 0; i < Count(); ++i) {
    if (Strings(i).empty()) {
      // An empty text is stored as a blank so the cell counts as used; otherwise the next Add
      // would return the same index again.
      SetStrings(i, text.empty() ? " " : text);
      return i;
    }
  }
  return -1;
}

void TStringGridStrings::Insert(int, const std::string&) { InvalidGridOp(SInvalidStringGridOp); }
void TStringGridStrings::Delete(int) { InvalidGridOp(SInvalidStringGridOp); }

void TStringGridStrings::Clear() {
  if (FIndex > 0) {
    // A row is cleared by walking only the entries its row list actually stores, not every column;
    // a row never written has no list and nothing to clear.
    auto* row = static_cast<TStringSparseList*>(FGrid->FData->Get(FIndex - 1));
    if (!row) return;
    row->List().ForAll([this](int index, void*) {
      SetObjects(index, nullptr);
      SetStrings(index, "");
      return 0;
    });
  } else if (FIndex < 0) {
    // A column has no list of its own, so every row from the last down to 0 is cleared through the
    // grid.
    for (int i = Count() - 1; i >= 0; --i) {
      SetObjects(i, nullptr);
      SetStrings(i, "");
    }
  }
}

void TStringGridStrings::Assign(const TGridStrings& source) {
  BeginUpdate();
  try {
    // A longer source is cut to the line's length: four strings assigned to a three-column row
    // write only the first three cells.
    const int n = std::min(source.Count(), Count());
    for (int i = 0; i < n; ++i) {
      SetStrings(i, source.Strings(i));
      SetObjects(i, source.Objects(i));
    }
  } catch (...) {
    // EndUpdate must still run when a write throws, or the grid would stay in its update state and
    // stop repainting changed cells.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStringGridStrings::Assign(const rtl::TStringList& source) {
  BeginUpdate();
  try {
    const int n = std::min(source.Count(), Count());
    for (int i = 0; i < n; ++i) {
      SetStrings(i, source.Strings(i));
      SetObjects(i, source.Objects(i));
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// BeginUpdate and EndUpdate on a view reach the whole grid, so a bulk write invalidates the grid
// once at the end.
void TStringGridStrings::SetUpdateState(bool updating) { FGrid->SetUpdateState(updating); }

// ---- TStringGrid ---------------------------------------------------------------------------------------
TStringGrid::TStringGrid(vcl::TComponent* AOwner) : TDrawGrid(AOwner) {
  // The quantum is chosen from the counts at construction: more than 256 rows picks SPALarge for
  // both row-indexed lists, and more than 512 columns picks it for the column views.
  const TSPAQuantum rows = RowCount() > 256 ? SPALarge : SPASmall;
  FCols = std::make_unique<TSparseList>(ColCount() > 512 ? SPALarge : SPASmall);
  FRows = std::make_unique<TSparseList>(rows);
  FData = std::make_unique<TSparseList>(rows);
}

// The sparse lists hold raw pointers, so the row lists and the cached views are deleted here by
// hand.
TStringGrid::~TStringGrid() {
  FData->ForAll([](int, void* item) {
    delete static_cast<TStringSparseList*>(item);
    return 0;
  });
  for (TSparseList* views : {FRows.get(), FCols.get()})
    views->ForAll([](int, void* item) {
      delete static_cast<TStringGridStrings*>(item);
      return 0;
    });
}

const TStringSparseList* TStringGrid::RowList(int ARow) const {
  return ARow < 0 ? nullptr : static_cast<const TStringSparseList*>(FData->Get(ARow));
}

TStringSparseList* TStringGrid::EnsureDataRow(int ARow) {
  auto* row = static_cast<TStringSparseList*>(FData->Get(ARow));
  if (!row) {
    // A row list is made on the first write to any cell of the row, and its quantum follows the
    // column count at that moment.
    row = new TStringSparseList(ColCount() > 512 ? SPALarge : SPASmall);
    FData->Put(ARow, row);
  }
  return row;
}

TStringGridStrings* TStringGrid::EnsureColRow(int index, bool isCol) {
  TSparseList& list = isCol ? *FCols : *FRows;
  auto* view = static_cast<TStringGridStrings*>(list.Get(index));
  if (!view) {
    // Each line's view is made once and reused, so Rows(i) returns the same object every time.
    view = new TStringGridStrings(this, isCol ? -index - 1 : index + 1);
    list.Put(index, view);
  }
  return view;
}

std::string TStringGrid::Cells(int ACol, int ARow) const {
  if (ACol < 0 || ARow < 0) return {};
  const auto* row = static_cast<const TStringSparseList*>(FData->Get(ARow));
  return row ? row->Strings(ACol) : std::string();
}

void TStringGrid::SetCells(int ACol, int ARow, const std::string& value) {
  if (ACol < 0) FData->Get(ACol);  // raises the list error for the column index
  EnsureDataRow(ARow)->SetStrings(ACol, value);
  EnsureColRow(ACol, true);
  EnsureColRow(ARow, false);
  CellChanged(ACol, ARow);
}

rtl::TObject* TStringGrid::Objects(int ACol, int ARow) const {
  if (ACol < 0 || ARow < 0) return nullptr;
  const auto* row = static_cast<const TStringSparseList*>(FData->Get(ARow));
  return row ? row->Objects(ACol) : nullptr;
}

void TStringGrid::SetObjects(int ACol, int ARow, rtl::TObject* value) {
  if (ACol < 0) FData->Get(ACol);
  EnsureDataRow(ARow)->SetObjects(ACol, value);
  EnsureColRow(ACol, true);
  EnsureColRow(ARow, false);
  CellChanged(ACol, ARow);
}

TStringGridStrings& TStringGrid::Rows(int index) { return *EnsureColRow(index, false); }
TStringGridStrings& TStringGrid::Cols(int index) { return *EnsureColRow(index, true); }

void TStringGrid::CellChanged(int ACol, int ARow) {
  if (!FUpdating)
    InvalidateCell(ACol, ARow);
  else
    FNeedsUpdating = true;
  // The in-place editor is refreshed only for the current cell, and not while StoreEditorText is
  // writing the editor's own text back.
  if (ACol == Col() && ARow == Row() && FEditUpdate == 0) RefreshInplaceEditor();
}

void TStringGrid::SetUpdateState(bool updating) {
  FUpdating = updating;
  if (!updating && FNeedsUpdating) {
    // One full invalidate replaces every cell invalidation that was skipped during the update.
    InvalidateGrid();
    FNeedsUpdating = false;
  }
}

std::string TStringGrid::EditorTextFor(int ACol, int ARow) {
  std::string value = Cells(ACol, ARow);
  // OnGetEditText may replace the text the editor will show.
  vcl::CallEvent(OnGetEditText, this, ACol, ARow, value);
  return value;
}

void TStringGrid::StoreEditorText(int ACol, int ARow, const std::string& value) {
  ++FEditUpdate;
  try {
    // An unchanged text is not written back, so it causes no CellChanged or repaint.
    if (value != Cells(ACol, ARow)) SetCells(ACol, ARow, value);
  } catch (...) {
    --FEditUpdate;
    throw;
  }
  --FEditUpdate;
  TDrawGrid::StoreEditorText(ACol, ARow, value);
}

void TStringGrid::ColumnMoved(int FromIndex, int ToIndex) {
  FData->ForAll([&](int, void* item) {
    // A column move is applied inside each stored row list; rows without data have nothing to
    // move.
    static_cast<TStringSparseList*>(item)->Move(FromIndex, ToIndex);
    return 0;
  });
  InvalidateGrid();
  TDrawGrid::ColumnMoved(FromIndex, ToIndex);
}

void TStringGrid::RowRelocated(int FromIndex, int ToIndex) {
  // A row move shifts the row lists themselves within FData.
  FData->Move(FromIndex, ToIndex);
  InvalidateGrid();
  TDrawGrid::RowRelocated(FromIndex, ToIndex);
}

void TStringGrid::PaintCell(int ACol, int ARow, vcl::TRect ARect, TGridDrawState AState) {
  if (DefaultDrawing) {
    // The platform has no custom style, so the plain path: text 5 pixels in, the last fixed row centred.
    const std::string text = Cells(ACol, ARow);
    if (!text.empty()) {
      vcl::TRect r = ARect;
      r.Left += 5;
      unsigned flags = vcl::DT_SINGLELINE | vcl::DT_VCENTER | vcl::DT_NOPREFIX;
      // With FixedRows 2, row 1 gets DT_CENTER, while row 0 and the data rows stay left-aligned.
      if (FixedRows() == ARow + 1) flags |= vcl::DT_CENTER;
      Canvas().DrawText(text, r, flags);
    }
  }
  TDrawGrid::PaintCell(ACol, ARow, ARect, AState);
}

}  // namespace lumora
