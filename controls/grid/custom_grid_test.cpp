// The base grid offscreen: defaults, counts and their errors, the last column's width, hit tests and cell
// rectangles, painting rules, the 0..127 scroll scale on a large grid, resizing and the stored form.
#include <gtest/gtest.h>

#include "controls/grid/draw_grid.h"
#include "controls/grid/grid_filer.h"
#include "controls/grid/grid_test_support.h"
#include "controls/grid/string_grid.h"
#include "platform/rtl/classes.h"

namespace lumora {
namespace {

using testing::GridFixture;

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return "no error";
}

// A plain grid: no border, no scroll bars, so the client area is the control.
TDrawGrid* Plain(GridFixture& fx, int w, int h) {
  auto* g = fx.Make<TDrawGrid>(w, h);
  g->SetBorderStyle(bsNoBorder);
  g->SetScrollBars(ssNone);
  return g;
}

TEST_F(GridFixture, DefaultsAndCountErrors) {
  auto* g = new TDrawGrid(form);
  EXPECT_EQ(g->ColCount(), 5);
  EXPECT_EQ(g->RowCount(), 5);
  EXPECT_EQ(g->Width(), 5 * 64);
  EXPECT_EQ(g->Height(), 5 * 24);
  EXPECT_EQ(g->Col(), 1);
  EXPECT_EQ(g->Row(), 1);
  EXPECT_EQ(g->Selection(), (TGridRect{1, 1, 1, 1}));
  EXPECT_EQ(g->Options(), kDefaultGridOptions);
  EXPECT_EQ(ErrorOf([&] { g->SetFixedRows(5); }), SFixedRowTooBig);
  EXPECT_EQ(ErrorOf([&] { g->SetFixedCols(5); }), SFixedColTooBig);
  EXPECT_EQ(ErrorOf([&] { g->SetFixedCols(-1); }), SIndexOutOfRange);
  EXPECT_EQ(ErrorOf([&] { g->SetColWidths(5, 10); }), SIndexOutOfRange);
  EXPECT_EQ(ErrorOf([&] { g->SetRowHeights(-1, 10); }), SIndexOutOfRange);
  EXPECT_EQ(ErrorOf([&] { g->SetTabStops(9, false); }), SIndexOutOfRange);
  EXPECT_EQ(ErrorOf([&] { g->SetCurrentCell(0, 5, true, true); }), SIndexOutOfRange);
  EXPECT_EQ(ErrorOf([&] { g->RelocateRow(0, 7); }), SIndexOutOfRange);
  EXPECT_EQ(ErrorOf([&] { g->SetSelection({1, 1, 9, 1}); }), SIndexOutOfRange);
  g->SetFixedRows(3);
  g->SetRowCount(2);  // below the fixed rows: they drop to one less than the count
  EXPECT_EQ(g->FixedRows(), 1);
  EXPECT_EQ(g->RowCount(), 2);
  // Out-of-range reads give the defaults, counts below 1 become 1 and still paint.
  EXPECT_EQ(g->GetColWidths(-4), 64);
  EXPECT_EQ(g->GetRowHeights(99), 24);
  EXPECT_TRUE(g->GetTabStops(-1));
  g->SetParent(form);
  g->SetRowCount(0);
  g->SetColCount(-3);
  EXPECT_EQ(g->RowCount(), 1);
  EXPECT_EQ(g->ColCount(), 1);
  EXPECT_EQ(g->FixedRows(), 0);
  EXPECT_FALSE(Shot(g).isNull());
}

TEST_F(GridFixture, LastColumnTakesTheLeftoverWidthLessTen) {
  auto* g = Plain(*this, 400, 200);
  g->SetColCount(3);
  g->SetColWidths(0, 100);
  g->SetColWidths(1, 150);
  EXPECT_EQ(g->GetColWidths(2), 140);
  g->SetWidth(200);
  EXPECT_EQ(g->GetColWidths(2), -60);
  // A negative last column has no cell: its rectangle is empty of width and nothing is hit there.
  EXPECT_LE(g->CellRect(2, 1).Width(), 0);
  EXPECT_FALSE(Shot(g).isNull());
  // Without a width table every column is the default.
  auto* d = Plain(*this, 400, 200);
  d->SetColCount(3);
  EXPECT_EQ(d->GetColWidths(2), 64);
}

TEST_F(GridFixture, HitTestsAndCellRectangles) {
  auto* g = Plain(*this, 300, 200);
  g->SetColCount(8);
  g->SetRowCount(20);
  // Columns: fixed 0 ends at 65 (64 + line); scrolling ones follow in 65-pixel steps. Rows in 25s.
  struct Case {
    int x, y;
    TGridCoord cell;
  };
  const Case hits[] = {{0, 0, {0, 0}},    {64, 24, {0, 0}},   {65, 25, {1, 1}},
                       {130, 50, {2, 2}}, {299, 199, {4, 7}}, {-1, 10, {0, 0}}};
  for (const Case& c : hits) EXPECT_EQ(g->MouseCoord(c.x, c.y), c.cell) << c.x << "," << c.y;
  EXPECT_EQ(g->CellRect(1, 1), (vcl::TRect{65, 25, 129, 49}));
  EXPECT_EQ(g->CellRect(0, 3), (vcl::TRect{0, 75, 64, 99}));
  EXPECT_EQ(g->CellRect(4, 1), (vcl::TRect{260, 25, 300, 49}));  // partly visible: clipped
  EXPECT_EQ(g->CellRect(6, 1), vcl::TRect());                    // beyond the visible columns
  // Scrolled to column 3 and row 10: the scrolling cells start after the fixed ones again.
  g->SetLeftCol(3);
  g->SetTopRow(10);
  EXPECT_EQ(g->LeftCol(), 3);
  EXPECT_EQ(g->TopRow(), 10);
  EXPECT_EQ(g->MouseCoord(70, 30), (TGridCoord{3, 10}));
  EXPECT_EQ(g->MouseCoord(10, 30), (TGridCoord{0, 10}));
  EXPECT_EQ(g->CellRect(3, 10), (vcl::TRect{65, 25, 129, 49}));
  EXPECT_EQ(g->CellRect(2, 10), vcl::TRect());  // scrolled away
  EXPECT_EQ(g->CellRect(1, 1), vcl::TRect());
  EXPECT_EQ(g->VisibleRowCount(), 7);  // rows 10 .. 16 end at 200
  // Writing TopRow beyond the largest top row keeps it at the largest.
  g->SetTopRow(1000);
  EXPECT_EQ(g->TopRow(), 13);  // rows 13 .. 19 fill the 175 pixels below the fixed row
  // Right of the last column, on a grid whose columns end early.
  auto* s = Plain(*this, 400, 200);
  s->SetColCount(3);
  EXPECT_EQ(s->MouseCoord(300, 30), (TGridCoord{-1, -1}));
}

TEST_F(GridFixture, PaintsNoFocusFrameAndFillsCellsOverTheirRightLine) {
  auto* g = Plain(*this, 400, 200);
  g->SetFocus();
  QApplication::processEvents();
  ASSERT_TRUE(g->IsActiveControl());
  const QImage img = Shot(g);
  const vcl::TRect cur = g->CellRect(1, 1);
  const vcl::TColor fill = At(img, cur.Left + 30, cur.Top + 12);
  EXPECT_EQ(fill, vcl::ColorToRGB(vcl::clWindow));
  // The focused current cell is plain: every pixel of it, up to and including its right line, is the fill.
  for (int x = cur.Left; x <= cur.Right; ++x) {
    EXPECT_EQ(At(img, x, cur.Top), fill) << x;
    EXPECT_EQ(At(img, x, cur.Bottom - 1), fill) << x;
  }
  for (int y = cur.Top; y < cur.Bottom; ++y) EXPECT_EQ(At(img, cur.Left, y), fill) << y;
  // Below the cell the horizontal line stays; in the header the vertical line between fixed cells stays.
  EXPECT_NE(At(img, cur.Left + 30, cur.Bottom), fill);
  const vcl::TRect head = g->CellRect(1, 0);
  EXPECT_NE(At(img, head.Right, head.Top + 10), At(img, head.Right - 5, head.Top + 10));
}

TEST_F(GridFixture, ScrollScaleOnALargeGrid) {
  auto* g = Make<TDrawGrid>(300, 250);
  g->SetBorderStyle(bsNoBorder);
  g->SetColCount(2);
  g->SetRowCount(100000);
  ASSERT_TRUE(g->ScrollBarVisible(SB_VERT));
  EXPECT_FALSE(g->ScrollBarVisible(SB_HORZ));
  EXPECT_EQ(g->ScrollBarMax(SB_VERT), 127);
  ASSERT_EQ(g->ClientHeight(), 250);
  // 250 pixels hold the fixed row and nine rows of 25 below it, so the largest top row is 99,991.
  g->WMVScroll(SB_BOTTOM, 0);
  EXPECT_EQ(g->TopRow(), 99991);
  EXPECT_EQ(g->ScrollBarPos(SB_VERT), 127);
  struct Step {
    int code, pos, top, bar;
  };
  const Step steps[] = {
      {SB_TOP, 0, 1, 0},
      {SB_THUMBPOSITION, 64, 50390, 64},  // 1 + 64 x 99,990 / 127 rounded
      {SB_THUMBTRACK, 0, 50390, 64},      // no thumb tracking: the track is ignored
      {SB_LINEDOWN, 0, 50391, 64},
      {SB_THUMBPOSITION, 500, 99991, 127},  // a position beyond the scale counts as its end
      {SB_LINEUP, 0, 99990, 127},
      {SB_PAGEUP, 0, 99982, 127},  // a page: the top row that shows 99,990 last is 99,982
      {SB_TOP, 0, 1, 0},
      {SB_PAGEDOWN, 0, 9, 0},  // rows 1 .. 9 were in full view
  };
  for (const Step& s : steps) {
    g->WMVScroll(s.code, s.pos);
    EXPECT_EQ(g->TopRow(), s.top) << s.code;
    EXPECT_EQ(g->ScrollBarPos(SB_VERT), s.bar) << s.code;
  }
  g->SetOptions(g->Options() | goThumbTracking);
  g->WMVScroll(SB_THUMBTRACK, 127);
  EXPECT_EQ(g->TopRow(), 99991);
  // All rows in view: the range is 0..0 and the bar is gone.
  g->SetRowCount(5);
  EXPECT_EQ(g->ScrollBarMax(SB_VERT), 0);
  EXPECT_FALSE(g->ScrollBarVisible(SB_VERT));
  EXPECT_EQ(g->TopRow(), 1);
}

struct FailingGrid : TDrawGrid {
  using TDrawGrid::RemoveRow;
  using TDrawGrid::TDrawGrid;
  bool fail = false;
  void GridSizeChanged(int, int) override {
    if (fail) {
      fail = false;
      throw EInvalidGridOperation("size refused");
    }
  }
};

TEST_F(GridFixture, FailedResizeRestoresTheCountsAndInsertingShiftsTheCurrentCell) {
  auto* g = Make<FailingGrid>(300, 200);
  g->SetRowHeights(2, 40);
  g->fail = true;
  EXPECT_EQ(ErrorOf([&] { g->SetRowCount(9); }), "size refused");
  EXPECT_EQ(g->RowCount(), 5);
  EXPECT_EQ(g->GetRowHeights(2), 40);
  g->SetRow(3);
  g->InsertDeleteItems(1, 2, false);
  EXPECT_EQ(g->RowCount(), 7);
  EXPECT_EQ(g->Row(), 5);
  EXPECT_EQ(g->GetRowHeights(4), 40);  // the taller row moved with the others
  EXPECT_EQ(g->GetRowHeights(1), 24);
  g->InsertDeleteItems(4, -2, false);  // the current row is among the deleted: it goes to the index
  EXPECT_EQ(g->Row(), 4);
  EXPECT_EQ(g->RowCount(), 5);
  EXPECT_EQ(ErrorOf([&] { g->InsertDeleteItems(3, -3, false); }), STooManyDeleted);
  g->RemoveRow(1);
  EXPECT_EQ(g->RowCount(), 4);
}

TEST_F(GridFixture, InsertingAndDeletingWithoutTablesKeepsTheDefaults) {
  auto* g = Plain(*this, 400, 200);
  g->SetColCount(4);
  g->InsertDeleteItems(2, 3, false);  // inside the rows, with no height table yet
  EXPECT_EQ(g->RowCount(), 8);
  for (int row = 0; row < g->RowCount(); ++row) EXPECT_EQ(g->GetRowHeights(row), 24) << row;
  g->InsertDeleteItems(0, 4, false);  // at the start: the count grows by more than the new entries
  EXPECT_EQ(g->RowCount(), 12);
  EXPECT_EQ(g->GetRowHeights(11), 24);
  g->SetRowHeights(11, 30);  // a table made now covers every row
  EXPECT_EQ(g->GetRowHeights(11), 30);
  EXPECT_EQ(g->GetRowHeights(10), 24);
  g->InsertDeleteItems(1, -5, false);
  EXPECT_EQ(g->RowCount(), 7);
  EXPECT_EQ(g->GetRowHeights(6), 30);
  g->InsertDeleteItems(1, 2, true);
  EXPECT_EQ(g->ColCount(), 6);
  EXPECT_EQ(g->GetColWidths(4), 64);
  g->InsertDeleteItems(3, -2, true);
  EXPECT_EQ(g->ColCount(), 4);
  EXPECT_EQ(g->GetColWidths(2), 64);
  g->SetTabStops(3, false);
  EXPECT_FALSE(g->GetTabStops(3));
}

TEST_F(GridFixture, StoredColumnWidthsAndRowHeights) {
  auto* g = Plain(*this, 400, 200);
  g->SetColCount(3);
  g->SetColWidths(0, 24);
  g->SetColWidths(1, 300);
  rtl::TMemoryStream stream;
  {
    TGridPropertyWriter w(stream);
    g->DefineProperties(w);
    w.Finish();
  }
  // Widths as read, so the last column's computed one (400 - 24 - 300 - 10); no heights table, no heights.
  auto* copy = Plain(*this, 400, 200);
  copy->SetColCount(3);
  stream.SetPosition(0);
  TGridPropertyReader r(stream);
  copy->DefineProperties(r);
  r.Read();
  EXPECT_EQ(copy->GetColWidths(0), 24);
  EXPECT_EQ(copy->GetColWidths(1), 300);
  EXPECT_EQ(copy->GetColWidths(2), 66);
  // A grid of four columns finds one value too few: a stream format error.
  auto* wide = Plain(*this, 400, 200);
  wide->SetColCount(4);
  stream.SetPosition(0);
  TGridPropertyReader r2(stream);
  wide->DefineProperties(r2);
  EXPECT_THROW(r2.Read(), rtl::EReadError);
  // An ancestor with equal widths means nothing to store.
  rtl::TMemoryStream empty;
  TGridPropertyWriter w2(empty);
  w2.Ancestor = copy;
  g->DefineProperties(w2);
  EXPECT_EQ(empty.Size(), 0);
}

}  // namespace
}  // namespace lumora
