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

TEST(WindowGeometry, RestoreGivesTheMinimumCentredInTheWorkArea) {
  EXPECT_EQ(RestoredPlace(819, 640, {0, 0, 1920, 1040}), (TScreenArea{550, 200, 819, 640}));
  EXPECT_EQ(RestoredPlace(819, 640, {1920, 30, 1280, 994}), (TScreenArea{1920 + 230, 30 + 177, 819, 640}));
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
