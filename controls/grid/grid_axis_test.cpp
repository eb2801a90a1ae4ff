// The axis geometry and the extents tables, worked out by hand on small layouts.
#include "controls/grid/grid_axis.h"

#include <gtest/gtest.h>

#include <vector>

#include "controls/grid/grid_extents.h"
#include "controls/grid/grid_types.h"

namespace lumora {
namespace {

TGridAxisDrawInfo Axis(std::vector<int> extents, int fixed, int first, int line, int extent) {
  TGridAxisDrawInfo a;
  CalcFixedAxis(a, line, fixed, first, static_cast<int>(extents.size()),
                [extents](int i) { return i < static_cast<int>(extents.size()) ? extents[i] : 64; });
  CalcAxis(a, extent);
  return a;
}

TEST(GridAxis, VisiblePartOfAnAxis) {
  struct Case {
    std::vector<int> extents;
    int fixed, first, line, extent;
    int fixedBoundary, gridBoundary, lastFull, fullBoundary;
  };
  const Case cases[] = {
      // Five 24-pixel rows, one fixed, lines of 1, 100 pixels: 25 + 25 + 25 + 25 = 100 fits row 3 (ends at 100).
      {{24, 24, 24, 24, 24}, 1, 1, 1, 100, 25, 100, 3, 100},
      // 90 pixels: row 3 would end at 100 > 90 + 1, so the boundary is the extent and row 2 is last in full.
      {{24, 24, 24, 24, 24}, 1, 1, 1, 90, 25, 90, 2, 75},
      // Scrolled to row 3: fixed 25, rows 3 and 4 end at 75, nothing overflows.
      {{24, 24, 24, 24, 24}, 1, 3, 1, 100, 25, 75, 4, 75},
      // No lines: a row ending exactly at the extent is in full.
      {{20, 20, 20}, 0, 0, 0, 40, 0, 40, 1, 40},
      // The first scrolling cell alone is wider than the area: it is still named the last one in full.
      {{10, 500, 10}, 1, 1, 1, 100, 11, 100, 1, 11},
  };
  for (const Case& c : cases) {
    const TGridAxisDrawInfo a = Axis(c.extents, c.fixed, c.first, c.line, c.extent);
    EXPECT_EQ(a.FixedBoundary, c.fixedBoundary);
    EXPECT_EQ(a.GridBoundary, c.gridBoundary);
    EXPECT_EQ(a.LastFullVisibleCell, c.lastFull);
    EXPECT_EQ(a.FullVisBoundary, c.fullBoundary);
  }
}

TEST(GridAxis, LargestTopLeftAndHitTest) {
  // Ten 24-pixel rows below one fixed row, 100 pixels: 75 pixels for three rows after the fixed 25.
  const TGridAxisDrawInfo a = Axis(std::vector<int>(10, 24), 1, 1, 1, 100);
  EXPECT_EQ(CalcMaxCell(a, 9), 7);  // rows 7, 8, 9 fill 75 pixels
  EXPECT_EQ(CalcMaxCell(a, 2), 1);  // walking back stops at the fixed rows
  // A hidden (zero) row is skipped when walking back.
  std::vector<int> ext(10, 24);
  ext[8] = 0;
  EXPECT_EQ(CalcMaxCell(Axis(ext, 1, 1, 1, 100), 9), 6);

  struct Hit {
    int pos, cell;
  };
  const Hit hits[] = {{0, 0}, {24, 0}, {25, 1}, {49, 1}, {50, 2}, {99, 3}, {100, 4}, {-5, 0}, {249, 9}, {250, -1}};
  for (const Hit& h : hits) EXPECT_EQ(AxisCellAt(a, h.pos), h.cell) << h.pos;
  // Scrolled to row 5: past the fixed row the hits continue from row 5.
  const TGridAxisDrawInfo s = Axis(std::vector<int>(10, 24), 1, 5, 1, 100);
  EXPECT_EQ(AxisCellAt(s, 10), 0);
  EXPECT_EQ(AxisCellAt(s, 30), 5);
  EXPECT_EQ(AxisCellAt(s, 60), 6);
  // Without fixed cells a position before the first cell finds nothing.
  EXPECT_EQ(AxisCellAt(Axis(std::vector<int>(3, 24), 0, 0, 1, 100), -1), -1);
}

TEST(GridAxis, CellEdgesAndSizingZones) {
  const TGridAxisDrawInfo a = Axis(std::vector<int>(10, 24), 1, 3, 1, 90);
  int lo = -1, hi = -1;
  ASSERT_TRUE(CalcAxisRect(a, 0, 0, false, lo, hi));
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 24);
  ASSERT_TRUE(CalcAxisRect(a, 3, 3, true, lo, hi));  // the first scrolling row, with its line
  EXPECT_EQ(lo, 25);
  EXPECT_EQ(hi, 50);
  ASSERT_TRUE(CalcAxisRect(a, 5, 5, false, lo, hi));  // partly visible: clipped to the extent
  EXPECT_EQ(lo, 75);
  EXPECT_EQ(hi, 90);
  EXPECT_FALSE(CalcAxisRect(a, 1, 2, false, lo, hi));  // scrolled away entirely
  ASSERT_TRUE(CalcAxisRect(a, 2, 3, false, lo, hi));   // starts scrolled away: begins at the top row
  EXPECT_EQ(lo, 25);

  // Zones of 7 pixels starting 3 before each cell end (lines of 1): column 1 ends at 25 + 24 = 49.
  const TGridAxisDrawInfo c = Axis(std::vector<int>(4, 24), 1, 1, 1, 300);
  struct Zone {
    int pos;
    bool hit;
    int index, ofs;
  };
  const Zone zones[] = {{45, false, -1, 0}, {46, true, 1, 3},   {49, true, 1, 0},
                        {53, true, 1, -4},  {54, false, -1, 0}, {74, true, 2, 0}};
  for (const Zone& z : zones) {
    const TAxisSizingHit h = CalcAxisSizing(c, z.pos);
    EXPECT_EQ(h.Hit, z.hit) << z.pos;
    if (z.hit) {
      EXPECT_EQ(h.Index, z.index) << z.pos;
      EXPECT_EQ(h.SizingOfs, z.ofs) << z.pos;
    }
  }
  // Cells filling the area: the last pixels before the edge size the cell after the last one in full.
  const TGridAxisDrawInfo f = Axis(std::vector<int>(10, 24), 1, 1, 1, 90);
  const TAxisSizingHit edge = CalcAxisSizing(f, 89);
  EXPECT_TRUE(edge.Hit);
  EXPECT_EQ(edge.Index, f.LastFullVisibleCell + 1);
  EXPECT_EQ(edge.SizingPos, 90);
}

TEST(GridAxis, ScrollScaleOf0To127) {
  // A large grid: 100,000 rows, one fixed, largest top row 99,977.
  EXPECT_EQ(ScrollPosFromTopLeft(1, 1, 99977), 0);
  EXPECT_EQ(ScrollPosFromTopLeft(99977, 1, 99977), 127);
  EXPECT_EQ(ScrollPosFromTopLeft(49989, 1, 99977), 64);  // 49988 x 127 / 99976 = 63.5 rounds away from 0
  EXPECT_EQ(TopLeftFromScrollPos(0, 1, 99977), 1);
  EXPECT_EQ(TopLeftFromScrollPos(127, 1, 99977), 99977);
  EXPECT_EQ(TopLeftFromScrollPos(64, 1, 99977), 1 + 50382);  // 64 x 99976 / 127 = 50381.6
  // Every position maps to a top row that maps back to the same position.
  for (int pos = 0; pos <= 127; ++pos)
    EXPECT_EQ(ScrollPosFromTopLeft(TopLeftFromScrollPos(pos, 1, 99977), 1, 99977), pos) << pos;
  // All rows in view: the divisor is 0 and the position is the system's -1 (the bar then has no range).
  EXPECT_EQ(ScrollPosFromTopLeft(1, 1, 1), -1);
}

TEST(GridExtents, TableOperationsAndTheirErrors) {
  TGridExtents t;
  EXPECT_FALSE(t.Present());
  t.Create(3, 64);
  t.Set(0, 10);
  t.Set(1, 20);
  t.Set(2, 30);
  t.Move(0, 2);
  EXPECT_EQ(t.Get(0), 20);
  EXPECT_EQ(t.Get(1), 30);
  EXPECT_EQ(t.Get(2), 10);
  t.Move(2, 0);
  EXPECT_EQ(t.Get(0), 10);
  t.Modify(1, 2, 7);  // two new entries at 1
  ASSERT_EQ(t.Count(), 5);
  EXPECT_EQ(t.Get(1), 7);
  EXPECT_EQ(t.Get(3), 20);
  t.Modify(1, -2, 0);
  EXPECT_EQ(t.Count(), 3);
  EXPECT_EQ(t.Get(1), 20);
  TGridExtents same;
  same.Create(3, 0);
  same.Set(0, 10);
  same.Set(1, 20);
  same.Set(2, 30);
  EXPECT_TRUE(t == same);
  EXPECT_FALSE(t == TGridExtents());
  auto text = [&](auto f) {
    try {
      f();
    } catch (const EInvalidGridOperation& e) {
      return e.Message();
    }
    return std::string("no error");
  };
  EXPECT_EQ(text([&] { t.Modify(4, 1, 0); }), SIndexOutOfRange);
  EXPECT_EQ(text([&] { t.Modify(0, -4, 0); }), STooManyDeleted);
  EXPECT_EQ(text([&] { t.Modify(3, TGridExtents::kMaxEntries, 0); }), SGridTooLarge);
  EXPECT_EQ(t.Count(), 3);
}

}  // namespace
}  // namespace lumora
