#include "mainwindow/selection_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumora {
namespace {

std::string Keys(const std::vector<int64_t>& keys) {
  std::string out;
  for (int64_t k : keys) out += (out.empty() ? "" : ",") + std::to_string(k);
  return out;
}

// Tile rectangles worked out from the rules by hand.
TEST(SelectionModelTest, LayoutOfPhotoAndFaceTiles) {
  // 800 px at factor 1: gap 4, cell 72, n = Floor(754 / 72) = 10, row start (800 - 680 - 36) / 2 = 42.
  const TTileLayout photos(800, 1.0);
  EXPECT_EQ(photos.Columns(), 10);
  EXPECT_EQ(photos.RowStart(), 42);
  EXPECT_EQ(photos.PerRow(), 10);
  const TTileRect first = photos.TileRect(0), second = photos.TileRect(1), tenth = photos.TileRect(9),
                  eleventh = photos.TileRect(10);
  EXPECT_EQ(first.left, 42);
  EXPECT_EQ(first.top, 4);
  EXPECT_EQ(first.width, 68);
  EXPECT_EQ(second.left, 114);
  EXPECT_EQ(tenth.left, 690);
  EXPECT_EQ(eleventh.left, 42);
  EXPECT_EQ(eleventh.top, 76);
  EXPECT_EQ(photos.ContentHeight(11), 76 + 68 + 4);
  EXPECT_EQ(photos.ContentHeight(0), 0);

  // Factor 1.5, 1200 px: gap 6, margin 75, cell 108, tile 102; n = Floor(1131 / 108) = 10; row start
  // (1200 - 1020 - 54) / 2 = 63; the tenth tile ends at 63 + 9 x 108 + 102 = 1137 <= 1194.
  const TTileLayout scaled(1200, 1.5);
  EXPECT_EQ(scaled.Columns(), 10);
  EXPECT_EQ(scaled.RowStart(), 63);
  EXPECT_EQ(scaled.PerRow(), 10);
  EXPECT_EQ(scaled.TileRect(10).top, 6 + 108);

  // Faces: 100 px wide from the same row start; 42 + k x 104 + 100 <= 794 holds for k up to 6.
  const TTileLayout faces(800, 1.0, 100);
  EXPECT_EQ(faces.RowStart(), 42);
  EXPECT_EQ(faces.PerRow(), 7);
  EXPECT_EQ(faces.TileRect(6).left, 42 + 6 * 104);
  EXPECT_EQ(faces.TileRect(7).left, 42);
  EXPECT_EQ(faces.TileRect(7).top, 4 + 104);

  // A box narrower than a tile: one column from the left edge (the formula would give none).
  const TTileLayout narrow(30, 1.0);
  EXPECT_EQ(narrow.Columns(), 1);
  EXPECT_EQ(narrow.RowStart(), 0);
  EXPECT_EQ(narrow.PerRow(), 1);
  EXPECT_EQ(narrow.TileRect(2).top, 4 + 2 * 72);
}

TEST(SelectionModelTest, HitsAndRectangles) {
  const TTileLayout layout(800, 1.0);  // tiles at x 42 + 72c .. +68, y 4 + 72r .. +68
  struct {
    int64_t x, y;
    int64_t expected;
  } hits[] = {
      {43, 5, 0},    {109, 71, 0}, {42, 5, -1},   {110, 5, -1},
      {112, 10, -1}, {115, 10, 1}, {700, 80, 19}, {43, 150, -1},  // row 2 holds tile 20 only when there are 21 or more
      {20, 20, -1},  {43, 2, -1},
  };
  for (const auto& h : hits) EXPECT_EQ(layout.TileAt({h.x, h.y}, 20), h.expected) << h.x << "," << h.y;

  struct {
    TTilePoint a, b;
    const char* expected;
  } rects[] = {
      {{50, 10}, {130, 80}, "0,1,10,11"},
      {{130, 80}, {50, 10}, "0,1,10,11"},           // any corner order
      {{110, 0}, {114, 300}, ""},                   // only the gap between two columns
      {{42, 4}, {110, 72}, "0"},                    // exactly one tile's edges
      {{0, 30}, {800, 30}, "0,1,2,3,4,5,6,7,8,9"},  // a flat line through row 0
      {{600, 60}, {800, 400}, "7,8,9,17,18,19"},
      {{0, 1000}, {800, 2000}, ""},
  };
  for (const auto& r : rects) EXPECT_EQ(Keys(layout.TilesInRect(r.a, r.b, 20)), r.expected);
}

// Gesture sequences against the selected set in selection order. Points are in the content frame of an
// 800-px box at factor 1 with 25 tiles (rows of 10).
TEST(SelectionModelTest, GestureSequences) {
  enum TKind { kDown, kShiftDown, kRightDown, kUp, kBoxClick, kPreselect };
  struct TEvent {
    TKind kind;
    int64_t x, y;
  };
  struct {
    const char* what;
    std::vector<TEvent> events;
    const char* selected;
    TGestureResult lastResult;
  } cases[] = {
      {"click a tile", {{kDown, 50, 10}, {kUp, 50, 10}}, "0", grToggled},
      {"click two tiles", {{kDown, 50, 10}, {kUp, 50, 10}, {kDown, 410, 20}, {kUp, 410, 20}}, "0,5", grToggled},
      {"click a selected tile again",
       {{kDown, 50, 10}, {kUp, 50, 10}, {kDown, 410, 20}, {kUp, 410, 20}, {kDown, 50, 10}, {kUp, 50, 10}},
       "5",
       grToggled},
      {"click on empty space asks for Clear Select",
       {{kPreselect, 3, 0}, {kDown, 5, 5}, {kUp, 5, 5}},
       "3",
       grClearRequested},
      {"drag from empty space replaces the selection",
       {{kPreselect, 20, 0}, {kDown, 5, 10}, {kBoxClick, 0, 0}, {kUp, 130, 80}},
       "0,1,10,11",
       grRectSelected},
      {"drag from a tile adds to the selection",
       {{kPreselect, 20, 0}, {kDown, 50, 10}, {kUp, 130, 80}},
       "20,0,1,10,11",
       grRectSelected},
      {"drag that also covers selected tiles keeps them",
       {{kPreselect, 1, 0}, {kDown, 50, 10}, {kUp, 130, 10}},
       "1,0",
       grRectSelected},
      {"shift-click from the anchor",
       {{kDown, 50, 10}, {kUp, 50, 10}, {kShiftDown, 200, 90}, {kUp, 200, 90}},
       "0,1,2,10,11,12",
       grNone},
      {"shift-click without an earlier click starts at the top-left", {{kShiftDown, 130, 10}}, "0,1", grRectSelected},
      {"right press selects nothing", {{kRightDown, 50, 10}, {kUp, 50, 10}}, "", grNone},
      {"release without a press", {{kUp, 50, 10}}, "", grNone},
      // The release is later in the content (the box scrolled by 70 px between press and release).
      {"scrolled between press and release", {{kDown, 50, 10}, {kUp, 130, 10 + 70}}, "0,1,10,11", grRectSelected},
  };
  for (const auto& c : cases) {
    TSelectionModel model;
    model.Reset(25, TTileLayout(800, 1.0));
    TGestureResult last = grNone;
    for (const TEvent& e : c.events) {
      switch (e.kind) {
        case kDown: last = model.MouseDown({e.x, e.y}, false, false); break;
        case kShiftDown: last = model.MouseDown({e.x, e.y}, true, false); break;
        case kRightDown: last = model.MouseDown({e.x, e.y}, false, true); break;
        case kUp: last = model.MouseUp({e.x, e.y}); break;
        case kBoxClick: model.Clear(); break;
        case kPreselect: model.Select(e.x); break;
      }
    }
    EXPECT_EQ(Keys(model.SelectedKeys()), c.selected) << c.what;
    EXPECT_EQ(model.Count(), static_cast<int64_t>(model.SelectedKeys().size())) << c.what;
    EXPECT_EQ(last, c.lastResult) << c.what;
  }
}

TEST(SelectionModelTest, CommandsKeepSelectionOrderAndReportEveryChange) {
  TSelectionModel model;
  std::vector<std::string> changes;
  model.SetChangeHook(
      [&](int64_t key, bool selected) { changes.push_back((selected ? "+" : "-") + std::to_string(key)); });
  model.Reset(6, TTileLayout(800, 1.0));
  EXPECT_TRUE(changes.empty());

  EXPECT_TRUE(model.Select(4));
  EXPECT_TRUE(model.Select(1));
  EXPECT_FALSE(model.Select(1));  // already selected
  EXPECT_FALSE(model.Select(6));  // no such tile
  EXPECT_FALSE(model.Select(-1));
  EXPECT_FALSE(model.Select(int64_t{1} << 40));
  EXPECT_FALSE(model.Deselect(3));
  EXPECT_EQ(Keys(model.SelectedKeys()), "4,1");

  const uint64_t before = model.Version();
  model.SelectAll();
  EXPECT_EQ(model.Version(), before + 1);
  EXPECT_EQ(Keys(model.SelectedKeys()), "4,1,0,2,3,5");
  model.SelectAll();  // nothing to change
  EXPECT_EQ(model.Version(), before + 1);

  model.Deselect(0);
  model.Deselect(2);
  model.Invert();
  EXPECT_EQ(Keys(model.SelectedKeys()), "0,2");
  model.Select(5);
  model.Deselect(0);
  model.Select(0);
  EXPECT_EQ(Keys(model.SelectedKeys()), "2,5,0");
  EXPECT_EQ(model.Count(), 3);

  changes.clear();
  model.Clear();
  EXPECT_EQ(model.Count(), 0);
  EXPECT_EQ(changes, (std::vector<std::string>{"-0", "-2", "-5"}));  // index order

  EXPECT_TRUE(model.Toggle(3));
  EXPECT_TRUE(model.IsSelected(3));
  EXPECT_TRUE(model.Toggle(3));
  EXPECT_FALSE(model.IsSelected(3));

  // A new view empties the selection without reporting the old tiles.
  model.Select(1);
  changes.clear();
  model.Reset(3, TTileLayout(800, 1.0));
  EXPECT_EQ(model.Count(), 0);
  EXPECT_TRUE(changes.empty());
}

TEST(SelectionModelTest, EnumeratorWalksTheSelectionInOrder) {
  TSelectionModel model;
  model.Reset(30000, TTileLayout(800, 1.0));
  int64_t key = -1;
  EXPECT_FALSE(model.MoveNext(key));  // no enumerator yet
  model.Select(7);
  model.Select(3);
  model.Select(29999);
  model.ResetEnumerator();
  EXPECT_FALSE(model.GetCurrent(key));
  std::vector<int64_t> walked;
  while (model.MoveNext(key)) {
    int64_t current = -1;
    ASSERT_TRUE(model.GetCurrent(current));
    EXPECT_EQ(current, key);
    walked.push_back(key);
  }
  EXPECT_EQ(Keys(walked), "7,3,29999");
  EXPECT_FALSE(model.GetCurrent(key));
  EXPECT_FALSE(model.EnumeratorStale());
  model.Deselect(3);
  EXPECT_TRUE(model.EnumeratorStale());
  model.FreeEnumerator();
  EXPECT_FALSE(model.EnumeratorStale());
  EXPECT_FALSE(model.MoveNext(key));

  // Many removals (which compact the order) keep the order of what is left.
  model.Clear();
  model.Select(29997);
  model.Select(9);
  model.SelectAll();
  for (int64_t k = 0; k < 30000; ++k)
    if (k % 3 != 0) model.Deselect(k);
  const std::vector<int64_t> left = model.SelectedKeys();
  ASSERT_EQ(left.size(), 10000u);
  EXPECT_EQ(left[0], 29997);
  EXPECT_EQ(left[1], 9);
  EXPECT_EQ(left[2], 0);
  EXPECT_EQ(left[3], 3);
  EXPECT_EQ(left[5], 12);
  EXPECT_EQ(left.back(), 29994);
}

TEST(SelectionModelTest, FreeTilesSectionAndCountText) {
  struct {
    int64_t count;
    int percent;
    bool used;
    int share;
  } cases[] = {
      {9, 30, false, 0},    {10, 30, false, 0},    {11, 30, true, 1},
      {1200, 30, true, 1},  {100000, 30, true, 6},  // Ceil(Ceil(100000 / 600) / 30) = Ceil(167 / 30)
      {100000, 3, true, 3},                         // never more than the share it was given
      {1200, 0, false, 0},                          // a share of 0 never divides
  };
  for (const auto& c : cases) {
    const TFreeTilesSection s = FreeTilesSection(c.count, c.percent);
    EXPECT_EQ(s.used, c.used) << c.count << " " << c.percent;
    EXPECT_EQ(s.percent, c.share) << c.count << " " << c.percent;
  }
  EXPECT_EQ(SelectedCountText(0), "No Photo Selected");
  EXPECT_EQ(SelectedCountText(1), "One Photo Selected");
  EXPECT_EQ(SelectedCountText(2), "2 Photos Selected");
}

}  // namespace
}  // namespace lumora
