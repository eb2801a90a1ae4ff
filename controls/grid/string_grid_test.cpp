// The string grid: sparse cells against a dense model, row and column views, what storage costs, its text
// drawing, and handlers that free the grid in the middle of its own events.
#include <gtest/gtest.h>
#include <QLineEdit>
#include <QTest>

#include <map>
#include <random>

#include "controls/grid/grid_test_support.h"
#include "controls/grid/inplace_edit.h"
#include "controls/grid/string_grid.h"

namespace lumora {
namespace {

using testing::GridFixture;

TEST_F(GridFixture, CellsMatchADenseModelThroughWritesAndMoves) {
  auto* g = Make<TStringGrid>(300, 200);
  g->SetColCount(12);
  g->SetRowCount(40);
  std::vector<std::vector<std::string>> model(40, std::vector<std::string>(12));
  struct Obj : rtl::TObject {};
  Obj obj;
  std::mt19937 rng(7);
  const std::string texts[] = {"", "x", "yy", "a longer text"};
  for (int step = 0; step < 3000; ++step) {
    const int c = rng() % 12, r = rng() % 40, c2 = rng() % 12, r2 = rng() % 40;
    switch (rng() % 10) {
      case 0:
        g->RelocateRow(r, r2);
        if (r != r2) {
          auto row = model[r];
          model.erase(model.begin() + r);
          model.insert(model.begin() + r2, row);
        }
        break;
      case 1:
        g->RelocateColumn(c, c2);
        if (c != c2)
          for (auto& row : model) {
            const std::string v = row[c];
            row.erase(row.begin() + c);
            row.insert(row.begin() + c2, v);
          }
        break;
      case 2:
        g->Rows(r).Clear();
        for (auto& v : model[r]) v.clear();
        break;
      case 3: g->SetObjects(c, r, rng() % 2 ? &obj : nullptr); break;
      default: {
        const std::string& t = texts[rng() % 4];
        g->SetCells(c, r, t);
        model[r][c] = t;
        break;
      }
    }
    for (int row = 0; row < 40; ++row)
      for (int col = 0; col < 12; ++col)
        ASSERT_EQ(g->Cells(col, row), model[row][col]) << "step " << step << " cell " << col << "," << row;
  }
  // Views read and write the same cells.
  EXPECT_EQ(g->Rows(5).Count(), 12);
  EXPECT_EQ(g->Cols(3).Count(), 40);
  g->Cols(3).SetStrings(7, "via column");
  EXPECT_EQ(g->Cells(3, 7), "via column");
  EXPECT_EQ(g->Rows(7).Strings(3), "via column");
  // Out-of-range reads are empty; a negative write is the list error.
  EXPECT_EQ(g->Cells(-1, 3), "");
  EXPECT_EQ(g->Objects(3, -2), nullptr);
  EXPECT_THROW(g->SetCells(-1, 0, "x"), rtl::EListError);
  EXPECT_THROW(g->SetCells(0, -1, "x"), rtl::EListError);
}

TEST_F(GridFixture, SparseCellsCostOnlyWhatIsWritten) {
  auto* g = Make<TStringGrid>(300, 200);
  g->SetColCount(10);
  g->SetRowCount(100000);
  g->SetCells(3, 1000, "far");
  EXPECT_EQ(g->Cells(3, 999), "");
  EXPECT_EQ(g->RowData().Count(), 1001);
  g->SetCells(0, 10, "a");
  g->SetCells(9, 99999, "b");
  // Three rows written: three row lists, each with one section of 16 columns; the row directory holds
  // sections only around those rows.
  int rows = 0;
  g->RowData().ForAll([&](int, void* row) {
    ++rows;
    EXPECT_EQ(static_cast<TStringSparseList*>(row)->List().Array().SectionCount(), 1);
    return 0;
  });
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(g->RowData().Array().SectionCount(), 3);
  // Emptying the highest cell of a row frees its entry, and the row's count falls.
  g->SetCells(2, 10, "c");
  EXPECT_EQ(g->RowList(10)->Count(), 3);
  g->SetCells(2, 10, "");
  EXPECT_EQ(g->RowList(10)->Count(), 1);
}

TEST_F(GridFixture, RowViewAddAndWhatViewsRefuse) {
  auto* g = Make<TStringGrid>(300, 200);
  g->SetColCount(3);
  EXPECT_EQ(g->Rows(2).Add(""), 0);  // a blank, so the cell counts as used
  EXPECT_EQ(g->Cells(0, 2), " ");
  EXPECT_EQ(g->Rows(2).Add("b"), 1);
  EXPECT_EQ(g->Rows(2).Add("c"), 2);
  EXPECT_EQ(g->Rows(2).Add("d"), -1);  // no empty cell left
  try {
    g->Rows(2).Insert(0, "x");
    FAIL() << "no error";
  } catch (const EInvalidGridOperation& e) {
    EXPECT_EQ(e.Message(), SInvalidStringGridOp);
  }
  EXPECT_THROW(g->Cols(1).Delete(0), EInvalidGridOperation);
  // Assigning a longer list fills only the line's cells, inside one update.
  rtl::TStringList src;
  for (const char* t : {"1", "2", "3", "4"}) src.Add(t);
  g->SetRows(4, src);
  EXPECT_EQ(g->Cells(2, 4), "3");
  EXPECT_EQ(g->Cells(3, 4), "");
  g->Cols(1).Clear();
  EXPECT_EQ(g->Cells(1, 4), "");
  EXPECT_EQ(g->Cells(1, 2), "");
  EXPECT_EQ(g->Cells(2, 2), "c");
}

// The first column of text ink in a cell: the text's left edge.
int InkLeft(const QImage& img, const vcl::TRect& cell) {
  const QColor back = img.pixelColor(cell.Left + 1, cell.Top + 1);
  for (int x = cell.Left; x < cell.Right; ++x)
    for (int y = cell.Top; y < cell.Bottom; ++y)
      if (std::abs(img.pixelColor(x, y).lightness() - back.lightness()) > 60) return x;
  return -1;
}

TEST_F(GridFixture, TextIsInsetFiveAndTheLastFixedRowCentred) {
  auto* g = Make<TStringGrid>(400, 200);
  g->SetBorderStyle(bsNoBorder);
  g->SetColCount(3);
  g->SetColWidths(1, 200);
  g->SetFixedRows(2);
  g->SetRowCount(5);
  for (int r = 0; r < 3; ++r) g->SetCells(1, r, "Mm");
  g->SetCells(1, 3, "Tom & Jerry");
  const QImage img = Shot(g);
  const vcl::TRect first = g->CellRect(1, 0), last = g->CellRect(1, 1), data = g->CellRect(1, 2);
  // Row 0 is fixed but not the last fixed row: left-aligned like data, 5 pixels in (the glyph's own bearing
  // adds at most a pixel or two).
  EXPECT_GE(InkLeft(img, first), first.Left + 5);
  EXPECT_LE(InkLeft(img, first), first.Left + 8);
  EXPECT_GE(InkLeft(img, data), data.Left + 5);
  EXPECT_LE(InkLeft(img, data), data.Left + 8);
  // Row 1, the last fixed row: centred in the cell moved 5 right.
  EXPECT_GT(InkLeft(img, last), last.Left + 60);
  // An ampersand is text, not a mnemonic: "Tom & Jerry" is wider than "Tom Jerry" would draw.
  vcl::TCanvas c;
  c.Font = g->Font();
  EXPECT_GT(c.TextWidth("Tom & Jerry"), c.TextWidth("Tom Jerry"));
}

TEST_F(GridFixture, HandlersMayFreeTheGridInTheirOwnEvents) {
  auto* g = Make<TStringGrid>(400, 200);
  g->SetFocus();
  QApplication::processEvents();
  g->OnClick = [&](rtl::TObject*) { delete g; };
  Press(g, 100, 40);
  Release(g, 100, 40);  // the release's click frees the grid; nothing touches it afterwards

  auto* e = Make<TStringGrid>(400, 200);
  e->SetOptions(e->Options() | goEditing);
  e->SetFocus();
  QApplication::processEvents();
  Key(e, VK_F2);
  ASSERT_TRUE(e->InplaceEditor() && e->InplaceEditor()->IsShown());
  QPointer<QWidget> editor = e->InplaceEditor()->Editor();
  e->OnSelectCell = [&](rtl::TObject*, int, int, bool&) { delete e; };
  QTest::keyClick(editor, Qt::Key_Down);  // handled inside the editor's own key event
  QApplication::processEvents();          // the editor goes after its event
  QApplication::processEvents();
  EXPECT_TRUE(editor.isNull());
}

}  // namespace
}  // namespace lumora
