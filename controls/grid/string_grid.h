#pragma once
// TStringGrid: every cell holds a text and an object, stored sparsely (a row costs nothing until a cell of it
// is written, and then one section per 16 or 256 columns used). Rows and columns can be read and written as
// string lists through TStringGridStrings views. Its cells draw their text single line, vertically centred,
// 5 pixels in, and the last fixed row centred.
#include <memory>
#include <string>

#include "controls/grid/draw_grid.h"
#include "controls/grid/sparse_list.h"

namespace lumora {

class TStringGrid;

// Row r is index r + 1, column c index -(c + 1), 0 no line.
class TStringGridStrings : public TGridStrings {
 public:
  TStringGridStrings(TStringGrid* grid, int index) : FGrid(grid), FIndex(index) {}
  int Count() const override;
  std::string Strings(int index) const override;
  void SetStrings(int index, const std::string& text) override;
  rtl::TObject* Objects(int index) const override;
  void SetObjects(int index, rtl::TObject* object) override;
  // Writes the text into the first entry of the line whose text is empty (" " for an empty text); -1 when
  // none is empty.
  int Add(const std::string& text) override;
  // Lines of a grid cannot grow or shrink: both raise "Cannot insert or delete rows from grid".
  void Insert(int index, const std::string& text) override;
  void Delete(int index) override;
  void Clear() override;
  // Copies texts and objects of the first min(source count, Count) entries inside one update.
  void Assign(const TGridStrings& source) override;
  void Assign(const rtl::TStringList& source) override;

 protected:
  void SetUpdateState(bool updating) override;

 private:
  TStringGrid* FGrid;
  int FIndex;
};

class TStringGrid : public TDrawGrid {
 public:
  explicit TStringGrid(vcl::TComponent* AOwner);
  ~TStringGrid() override;

  // Empty for a cell without data (negative indexes included).
  std::string Cells(int ACol, int ARow) const;
  // A negative index raises the list error.
  void SetCells(int ACol, int ARow, const std::string& value);
  rtl::TObject* Objects(int ACol, int ARow) const;
  void SetObjects(int ACol, int ARow, rtl::TObject* value);
  TStringGridStrings& Rows(int index);
  void SetRows(int index, const rtl::TStringList& value) { Rows(index).Assign(value); }
  TStringGridStrings& Cols(int index);
  void SetCols(int index, const rtl::TStringList& value) { Cols(index).Assign(value); }

  // The storage, for what it costs.
  const TSparseList& RowData() const { return *FData; }
  const TStringSparseList* RowList(int ARow) const;

 protected:
  std::string EditorTextFor(int ACol, int ARow) override;
  void StoreEditorText(int ACol, int ARow, const std::string& value) override;
  void ColumnMoved(int FromIndex, int ToIndex) override;
  void RowRelocated(int FromIndex, int ToIndex) override;
  void PaintCell(int ACol, int ARow, vcl::TRect ARect, TGridDrawState AState) override;

 private:
  friend class TStringGridStrings;
  void SetUpdateState(bool updating);
  TStringSparseList* EnsureDataRow(int ARow);
  TStringGridStrings* EnsureColRow(int index, bool isCol);
  void CellChanged(int ACol, int ARow);

  bool FUpdating = false;
  bool FNeedsUpdating = false;
  int FEditUpdate = 0;
  std::unique_ptr<TSparseList> FData;
  std::unique_ptr<TSparseList> FRows;
  std::unique_ptr<TSparseList> FCols;
};

}  // namespace lumora
