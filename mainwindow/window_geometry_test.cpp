#include "mainwindow/window_geometry.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

TEST(WindowGeometry, SizeRulePerFactorAndMonitor) {
  struct Case {
    const char* name;
    double f;
    TScreenArea monitor;
    int w, h, minW, minH;
  } cases[] = {
      {"1280x720 at 100 %", 1, {0, 0, 1280, 720}, 1024, 684, 819, 640},
      {"1920x1080 at 100 %", 1, {0, 0, 1920, 1080}, 1024, 800, 819, 640},
      {"1920x1080 at 150 %", 1.5, {0, 0, 1920, 1080}, 1536, 1026, 1229, 960},
      {"2560x1440 at 150 %", 1.5, {0, 0, 2560, 1440}, 1536, 1200, 1229, 960},
      // 2048 x 1600 wanted; both sides fitted, the minimum held to the fitted size.
      {"1920x1080 at 200 %", 2, {0, 0, 1920, 1080}, 1824, 1026, 1638, 1026},
      {"3840x2160 at 200 %", 2, {0, 0, 3840, 2160}, 2048, 1600, 1638, 1280},
      {"480 lines never cap", 1, {0, 0, 1000, 480}, 950, 800, 819, 640},
      {"500 columns never cap", 1, {0, 0, 500, 700}, 1024, 665, 819, 640},
  };
  for (const Case& c : cases) {
    const TWindowSize s = ApplySizeRule(c.f, c.monitor, true, false, 7, 9);
    EXPECT_EQ(s.Bounds, (TScreenArea{7, 9, c.w, c.h})) << c.name;
    EXPECT_EQ(s.MinWidth, c.minW) << c.name;
    EXPECT_EQ(s.MinHeight, c.minH) << c.name;
  }
}

TEST(WindowGeometry, WithoutFittingTheSizeIsTheScaledOne) {
  const TWindowSize s = ApplySizeRule(1.5, {0, 0, 1280, 720}, false, false, 0, 0);
  EXPECT_EQ(s.Bounds.Width, 1536);
  EXPECT_EQ(s.Bounds.Height, 1200);
}

TEST(WindowGeometry, CentringUsesTheMonitorsOwnOrigin) {
  // The second monitor of a desk, right of a 1920-wide first one.
  const TWindowSize s = ApplySizeRule(1, {1920, 0, 1280, 1024}, true, true, 0, 0);
  EXPECT_EQ(s.Bounds, (TScreenArea{1920 + 128, 112, 1024, 800}));
  // A monitor above the primary one has a negative origin.
  const TWindowSize above = ApplySizeRule(1, {0, -1080, 1920, 1080}, true, true, 0, 0);
  EXPECT_EQ(above.Bounds, (TScreenArea{448, -1080 + 140, 1024, 800}));
}

// Restoring gives back the place the window had before it was maximised, at each factor: before, 1536 x 1026
// came back as the minimum 1229 x 960 at 1.5x and 2048 x 1368 as 1638 x 1280 at 2x.
TEST(WindowGeometry, RestoreGivesBackThePlaceBeforeWithinTheWorkArea) {
  struct Case {
    const char* name;
    TScreenArea before;
    int minW, minH;
    TScreenArea work, want;
  } cases[] = {
      {"1x", {448, 120, 1024, 800}, 819, 640, {0, 0, 1920, 1040}, {448, 120, 1024, 800}},
      {"1.5x", {192, 27, 1536, 1026}, 1229, 960, {0, 0, 1920, 1080}, {192, 27, 1536, 1026}},
      {"2x", {416, 216, 2048, 1368}, 1638, 1280, {0, 0, 2880, 1800}, {416, 216, 2048, 1368}},
      {"made larger by hand", {10, 20, 1700, 1000}, 819, 640, {0, 0, 1920, 1040}, {10, 20, 1700, 1000}},
      {"on the second monitor", {2020, 50, 1024, 800}, 819, 640, {1920, 30, 1280, 994}, {2020, 50, 1024, 800}},
      // Dragged half off the work area before it was maximised: back inside it.
      {"partly outside", {-300, 900, 1024, 800}, 819, 640, {0, 0, 1920, 1040}, {0, 240, 1024, 800}},
      // Restored on a smaller work area: a side no longer than it, but never below the minimum.
      {"larger than the work area", {0, 0, 2048, 1368}, 1638, 1280, {0, 0, 1920, 1040}, {0, 0, 1920, 1280}},
      // No place known: the minimum, centred in the work area.
      {"nothing before", {0, 0, 0, 0}, 819, 640, {0, 0, 1920, 1040}, {550, 200, 819, 640}},
      {"nothing before, second monitor", {}, 819, 640, {1920, 30, 1280, 994}, {1920 + 230, 30 + 177, 819, 640}},
  };
  for (const Case& c : cases) EXPECT_EQ(RestoredPlace(c.before, c.minW, c.minH, c.work), c.want) << c.name;
}

TEST(WindowGeometry, APanelLaidOutAnewKeepsItsPartInPlace) {
  struct Case {
    const char* name;
    int anchor, partOffset, height, areaTop, areaBottom, want;
  } cases[] = {
      // The connection status rows: a note of 68 appears above them, the panel grows upward by as much.
      {"note appears", 300, 168, 468, 80, 900, 132},
      {"note goes", 300, 100, 400, 80, 900, 200},
      // Not room enough above: the panel stops at the area's top and the part moves down by what is missing.
      {"note too tall", 300, 250, 550, 80, 900, 80},
      // The copy panel keeps its top when a row is added, unless its bottom would leave the window.
      {"grows", 200, 0, 500, 0, 1000, 200},
      {"grows past the bottom", 200, 0, 900, 0, 1000, 100},
      {"taller than the area", 200, 0, 1200, 0, 1000, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KeepPartInPlace(c.anchor, c.partOffset, c.height, c.areaTop, c.areaBottom), c.want) << c.name;
}

TEST(WindowGeometry, StatusAreaStaysClearOfTheLogoAndTheWindowButtons) {
  struct Case {
    const char* name;
    int window, line, cap, end, roomLeft, roomRight;
    TStatusArea area;
  } cases[] = {
      // 1024 wide at 1x: centred, as the window has always shown it.
      {"1x", 1024, 520, 13, 7, 44, 847, {226, 572, 252, 520}},
      // 819 at 1x and 1638 at 2x (the minimum sizes): centred it would reach under the minimise button.
      {"1x minimum", 819, 520, 13, 7, 44, 642, {63, 572, 89, 520}},
      {"2x minimum", 1638, 1040, 26, 14, 88, 1319, {161, 1144, 213, 1040}},
      // Narrower than the whole area: it fills the room and the line gives up what is missing.
      {"too narrow", 600, 520, 13, 7, 44, 423, {51, 365, 77, 313}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlaceStatusArea(c.window, c.line, c.cap, c.end, c.roomLeft, c.roomRight), c.area) << c.name;
  }
}

}  // namespace
}  // namespace lumora
