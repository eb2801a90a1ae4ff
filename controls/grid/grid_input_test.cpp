// The grid under keyboard, mouse, wheel, timer and touch, and the in-place editor.
#include <gtest/gtest.h>
#include <QLineEdit>
#include <QTest>

#include "controls/grid/draw_grid.h"
#include "controls/grid/grid_test_support.h"
#include "controls/grid/inplace_edit.h"
#include "controls/grid/string_grid.h"

namespace lumora {
namespace {

using testing::GridFixture;

// Six columns of 65 pixels with their lines, rows of 25, 400 x 200 without bars: rows 1 .. 7 in full view.
template <typename G = TDrawGrid>
G* Navigable(GridFixture& fx, int rows = 30) {
  auto* g = fx.Make<G>(400, 200);
  g->SetBorderStyle(bsNoBorder);
  g->SetScrollBars(ssNone);
  g->SetColCount(6);
  g->SetRowCount(rows);
  g->SetFocus();
  QApplication::processEvents();
  return g;
}

TEST_F(GridFixture, KeyboardNavigation) {
  struct Case {
    const char* name;
    TGridCoord from;
    uint16_t key;
    vcl::TShiftState shift;
    TGridCoord to;
    int topRow;
  };
  const Case cases[] = {
      {"down", {1, 1}, VK_DOWN, 0, {1, 2}, 1},
      {"up at the top stays", {1, 1}, VK_UP, 0, {1, 1}, 1},
      {"right", {1, 1}, VK_RIGHT, 0, {2, 1}, 1},
      {"left at the first column stays", {1, 1}, VK_LEFT, 0, {1, 1}, 1},
      {"end", {2, 3}, VK_END, 0, {5, 3}, 1},
      {"home", {4, 3}, VK_HOME, 0, {1, 3}, 1},
      {"page down", {1, 1}, VK_NEXT, 0, {1, 7}, 7},
      {"page up", {1, 20}, VK_PRIOR, 0, {1, 14}, 8},
      {"ctrl end", {1, 1}, VK_END, vcl::ssCtrl, {5, 29}, 23},
      {"ctrl home", {3, 20}, VK_HOME, vcl::ssCtrl, {1, 1}, 1},
      {"ctrl page down", {1, 2}, VK_NEXT, vcl::ssCtrl, {1, 7}, 1},
      {"ctrl down scrolls only", {1, 2}, VK_DOWN, vcl::ssCtrl, {1, 2}, 2},
      {"tab", {1, 1}, VK_TAB, 0, {2, 1}, 1},
      {"tab wraps to the next row", {5, 1}, VK_TAB, 0, {1, 2}, 1},
      {"tab wraps from the last row", {5, 29}, VK_TAB, 0, {1, 1}, 1},
      {"shift tab", {1, 2}, VK_TAB, vcl::ssShift, {5, 1}, 1},
  };
  for (const Case& c : cases) {
    auto* g = Navigable(*this);
    g->SetOptions(g->Options() | goTabs);
    g->FocusOnCell(c.from.X, c.from.Y, true);
    if (c.name == std::string("page up")) g->SetTopRow(14);
    uint16_t key = c.key;
    g->KeyDown(key, c.shift);
    EXPECT_EQ((TGridCoord{g->Col(), g->Row()}), c.to) << c.name;
    EXPECT_EQ(g->TopRow(), c.topRow) << c.name;
    delete g;
  }
}

TEST_F(GridFixture, TabSkipsColumnsThatAreNoTabStopsBothWays) {
  auto* g = Navigable(*this);
  g->SetOptions(g->Options() | goTabs);
  g->SetTabStops(2, false);
  g->SetTabStops(3, false);
  Key(g, VK_TAB);
  EXPECT_EQ(g->Col(), 4);
  // Backwards over the same two columns, not stuck where it started.
  Key(g, VK_TAB, vcl::ssShift);
  EXPECT_EQ(g->Col(), 1);
  EXPECT_EQ(g->Selection(), (TGridRect{1, 1, 1, 1}));  // Shift of Shift+Tab does not extend the selection
  // Shift with an arrow extends it.
  Key(g, VK_DOWN, vcl::ssShift);
  EXPECT_EQ(g->Selection(), (TGridRect{1, 1, 1, 2}));
}

TEST_F(GridFixture, RowSelectMovesRowsWithSideKeys) {
  auto* g = Navigable(*this);
  g->SetOptions(g->Options() | goRowSelect);
  EXPECT_EQ(g->Selection(), (TGridRect{1, 1, 5, 1}));
  Key(g, VK_RIGHT);
  EXPECT_EQ(g->Row(), 2);
  Key(g, VK_END);
  EXPECT_EQ(g->Row(), 29);
  EXPECT_EQ(g->Selection(), (TGridRect{1, 29, 5, 29}));
}

TEST_F(GridFixture, MouseSelectionWithDragShiftAndTimedScroll) {
  auto* g = Navigable(*this);
  int clicks = 0;
  g->OnClick = [&](rtl::TObject*) { ++clicks; };
  Press(g, 140, 60);  // cell (2, 2)
  EXPECT_EQ(g->GridState(), gsSelecting);
  Move(g, 270, 90);  // cell (4, 3)
  Release(g, 270, 90);
  EXPECT_EQ(g->GridState(), gsNormal);
  EXPECT_EQ(g->Selection(), (TGridRect{2, 2, 4, 3}));
  EXPECT_EQ(clicks, 1);
  Press(g, 80, 30, vcl::ssShift);  // Shift: the anchor goes to (1, 1), the current cell stays
  Release(g, 80, 30);
  EXPECT_EQ(g->Selection(), (TGridRect{1, 1, 2, 2}));
  // Held below the rows, each timer tick moves the anchor one row down and scrolls it into view.
  Press(g, 80, 30);
  Move(g, 80, 190);
  Move(g, 80, 230);
  g->WMTimer();
  g->WMTimer();
  EXPECT_EQ(g->Selection().Bottom, 9);
  EXPECT_EQ(g->TopRow(), 3);
  Release(g, 80, 230);
  // A press outside every cell selects nothing.
  Press(g, 395, 30);
  Release(g, 395, 30);
  EXPECT_EQ(g->GridState(), gsNormal);
}

TEST_F(GridFixture, ColumnSizingWithTheMouse) {
  auto* g = Navigable(*this);
  g->SetOptions(g->Options() | goColSizing);
  // Column 1 spans 65 .. 128 and its border is at 129 (in the header row only).
  Press(g, 129, 10);
  ASSERT_EQ(g->GridState(), gsColSizing);
  Move(g, 66, 10);  // one pixel wide
  Release(g, 66, 10);
  EXPECT_EQ(g->GetColWidths(1), 64);
  Press(g, 130, 10);  // one to the right of the border: the offset is kept
  Move(g, 68, 10);
  Release(g, 68, 10);
  EXPECT_EQ(g->GetColWidths(1), 2);
  // Over the data rows a border is no sizing zone.
  Press(g, 68, 60);
  EXPECT_EQ(g->GridState(), gsSelecting);
  Release(g, 68, 60);
  // Without fixed rows no column border can be sized.
  g->SetFixedRows(0);
  Press(g, 68, 10);
  EXPECT_NE(g->GridState(), gsColSizing);
  Release(g, 68, 10);
}

TEST_F(GridFixture, RowAndColumnMovingWithTheMouse) {
  auto* g = Navigable<TStringGrid>(*this);
  g->SetOptions(g->Options() | goRowMoving | goColMoving);
  for (int r = 0; r < 30; ++r) g->SetCells(1, r, "r" + std::to_string(r));
  for (int c = 0; c < 6; ++c) g->SetCells(c, 0, "c" + std::to_string(c));
  std::vector<std::pair<int, int>> moved;
  g->OnRowMoved = [&](rtl::TObject*, int from, int to) { moved.emplace_back(from, to); };
  g->OnColumnMoved = [&](rtl::TObject*, int from, int to) { moved.emplace_back(-from, -to); };
  // Row 3's fixed cell dragged down to row 5: the pointer stays over the fixed column, the timer follows it.
  Press(g, 10, 3 * 25 + 12);
  ASSERT_EQ(g->GridState(), gsRowMoving);
  Move(g, 10, 5 * 25 + 12);
  g->WMTimer();
  Release(g, 10, 5 * 25 + 12);
  EXPECT_EQ(g->Cells(1, 5), "r3");
  EXPECT_EQ(g->Cells(1, 3), "r4");
  // Column 1's header dragged onto column 3.
  Press(g, 90, 10);
  ASSERT_EQ(g->GridState(), gsColMoving);
  Move(g, 220, 10);
  g->WMTimer();
  Release(g, 220, 10);
  EXPECT_EQ(g->Cells(3, 0), "c1");
  EXPECT_EQ(g->Cells(3, 5), "r3");
  EXPECT_EQ(moved, (std::vector<std::pair<int, int>>{{3, 5}, {-1, -3}}));
  // A refused start moves nothing.
  struct Refusing : TStringGrid {
    using TStringGrid::TStringGrid;
    bool StartRowMoving(int&, int&, vcl::TPoint) override { return false; }
  };
  auto* r = Navigable<Refusing>(*this);
  r->SetOptions(r->Options() | goRowMoving);
  Press(r, 10, 3 * 25 + 12);
  EXPECT_EQ(r->GridState(), gsNormal);
  Release(r, 10, 3 * 25 + 12);
}

TEST_F(GridFixture, WheelPanAndFixedCellClicks) {
  auto* g = Navigable(*this);
  EXPECT_TRUE(g->DoMouseWheel(0, -120, {}));
  EXPECT_EQ(g->Row(), 2);
  g->DoMouseWheel(0, -60, {});  // half a step waits for the other half
  EXPECT_EQ(g->Row(), 2);
  g->DoMouseWheel(0, -60, {});
  EXPECT_EQ(g->Row(), 3);
  g->DoMouseWheel(0, 360, {});
  EXPECT_EQ(g->Row(), 1);  // not above the first non-fixed row
  bool taken = false;
  g->OnMouseWheelDown = [&](rtl::TObject*, vcl::TShiftState, vcl::TPoint, bool& handled) { handled = taken = true; };
  g->DoMouseWheel(0, -120, {});
  EXPECT_TRUE(taken);
  EXPECT_EQ(g->Row(), 1);
  // A pan of 3 pixels on rows 24 high does not scroll; one of 30 scrolls one line and keeps 6.
  g->GesturePan(true, false, {50, 100});
  g->GesturePan(false, false, {50, 97});
  EXPECT_EQ(g->TopRow(), 1);
  g->GesturePan(false, false, {50, 70});
  EXPECT_EQ(g->TopRow(), 2);
  g->GesturePan(false, false, {50, 50});
  EXPECT_EQ(g->TopRow(), 3);
  // Fixed-row clicks report the cell pressed and released on.
  std::vector<TGridCoord> clicked;
  g->OnFixedCellClick = [&](rtl::TObject*, int c, int r) { clicked.push_back({c, r}); };
  g->SetOptions(g->Options() | goFixedRowClick | goFixedHotTrack);
  Move(g, 150, 10, 0);
  EXPECT_EQ(g->HotTrackCell().Coord, (TGridCoord{2, 0}));
  Press(g, 150, 10);
  EXPECT_TRUE(g->HotTrackCell().Pressed);
  Release(g, 150, 10);
  EXPECT_EQ(clicked, (std::vector<TGridCoord>{{2, 0}}));
  g->CMMouseLeave();
  EXPECT_EQ(g->HotTrackCell().Coord, (TGridCoord{-1, -1}));
}

QLineEdit* EditorOf(TCustomGrid* g) { return static_cast<QLineEdit*>(g->InplaceEditor()->Editor()); }

TEST_F(GridFixture, InplaceEditorCommitsFollowsAndCloses) {
  auto* g = Navigable<TStringGrid>(*this);
  g->SetOptions(g->Options() | goEditing | goTabs);
  g->SetCells(1, 1, "old");
  std::vector<std::string> stored;
  g->OnSetEditText = [&](rtl::TObject*, int, int, const std::string& v) { stored.push_back(v); };
  Key(g, VK_F2);
  ASSERT_TRUE(g->InplaceEditor() && g->InplaceEditor()->IsShown());
  EXPECT_EQ(g->InplaceEditor()->BoundsRect(), g->CellRect(1, 1));
  EXPECT_EQ(EditorOf(g)->text(), "old");
  QTest::keyClicks(EditorOf(g), "er");  // F2 leaves the caret at the end
  EXPECT_EQ(g->Cells(1, 1), "older");   // every change is committed at once
  EXPECT_EQ(stored.back(), "older");
  // Tab goes to the grid, which moves on to the next cell; the editor, not always shown, closes.
  QTest::keyClick(EditorOf(g), Qt::Key_Tab);
  EXPECT_EQ(g->Col(), 2);
  // Enter opens it again on the new cell, Enter closes it.
  EXPECT_FALSE(g->InplaceEditor()->IsShown());
  char32_t enter = 13;
  g->WMChar(enter);
  ASSERT_TRUE(g->InplaceEditor()->IsShown());
  EXPECT_EQ(g->InplaceEditor()->BoundsRect(), g->CellRect(2, 1));
  QTest::keyClick(EditorOf(g), Qt::Key_Return);
  EXPECT_FALSE(g->EditorMode());
  EXPECT_FALSE(g->InplaceEditor()->IsShown());
  // A character typed on the grid opens the editor with it, replacing the text.
  g->SetCells(2, 1, "zzz");
  char32_t q = U'q';
  g->WMChar(q);
  QApplication::processEvents();
  EXPECT_EQ(g->Cells(2, 1), "q");
  // Escape goes to the grid and closes nothing; the text stays as typed.
  QTest::keyClick(EditorOf(g), Qt::Key_Escape);
  EXPECT_TRUE(g->InplaceEditor()->IsShown());
  EXPECT_EQ(g->Cells(2, 1), "q");
  // Down leaves the cell: the text stays committed and the editor hides.
  QTest::keyClick(EditorOf(g), Qt::Key_Down);
  EXPECT_EQ(g->Row(), 2);
  EXPECT_FALSE(g->InplaceEditor()->IsShown());
  EXPECT_EQ(g->Cells(2, 1), "q");
}

TEST_F(GridFixture, ReadOnlyEditorRefusesEveryChange) {
  struct ReadOnly : TStringGrid {
    using TStringGrid::TStringGrid;
    int EditorTextLimit() override { return -1; }
  };
  auto* g = Navigable<ReadOnly>(*this);
  g->SetOptions(g->Options() | goEditing | goAlwaysShowEditor);
  g->SetCells(1, 1, "fixed");
  g->RefreshInplaceEditor();
  ASSERT_TRUE(g->InplaceEditor() && g->InplaceEditor()->IsShown());
  QTest::keyClicks(EditorOf(g), "abc");
  QTest::keyClick(EditorOf(g), Qt::Key_Backspace);
  QTest::keyClick(EditorOf(g), Qt::Key_Delete);
  EXPECT_EQ(g->Cells(1, 1), "fixed");
  EXPECT_EQ(EditorOf(g)->text(), "fixed");
  // Always shown: moving keeps the editor on the new cell.
  Key(g, VK_DOWN);
  EXPECT_TRUE(g->InplaceEditor()->IsShown());
  EXPECT_EQ(g->InplaceEditor()->BoundsRect(), g->CellRect(1, 2));
}

}  // namespace
}  // namespace lumora
