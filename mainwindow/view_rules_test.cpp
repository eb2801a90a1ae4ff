// The camera-roll tab texts, the counting status lines, the last section's share and the part of a
// thumbnail record a tile shows; expectations worked out by hand from the rules.
#include <gtest/gtest.h>

#include "mainwindow/thumb_crop.h"
#include "mainwindow/view_texts.h"

namespace lumora {
namespace {

TEST(ViewRulesTest, CameraRollTabTextsBySourceAndVersion) {
  struct Case {
    TiDeviceType kind;
    int ios;
    const char* text;
  } cases[] = {
      {itiPhone, 12, "        Camera Roll        "}, {itiPhone, 16, "        Recents         "},
      {itiPhone, 0, "        Recents         "},      {itiPad, 13, "        Recents         "},
      {itiPodTouch, 9, "        Camera Roll        "}, {itiTunes, 12, "        Camera Roll        "},
      {itiTunes, 15, "       Recents        "},       {itiTunes, 0, "       Recents        "},
      {itiPodWindows, 12, ""},                         {itiTunesCache, 12, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CameraRollTabText(c.kind, c.ios), c.text) << c.kind << " " << c.ios;
  EXPECT_EQ(SharedTabText(itiPhone), "         Shared         ");
  EXPECT_EQ(SharedTabText(itiTunes), "        Shared        ");
}

TEST(ViewRulesTest, CountingTextsAndShares) {
  EXPECT_EQ(CountText(0, "No Photo in Album", " Photo in Album", " Photos in Album"), "No Photo in Album");
  EXPECT_EQ(CountText(1, "No Photo in Album", " Photo in Album", " Photos in Album"), "1 Photo in Album");
  EXPECT_EQ(CountText(12000, "x", " Person ", " Persons "), "12000 Persons ");
  EXPECT_EQ(RemainingShare(30), 70);
  EXPECT_EQ(RemainingShare(0), 100);
  EXPECT_EQ(RemainingShare(62), 38);
  EXPECT_EQ(RemainingShare(100), 1);  // a section always shows something
  EXPECT_EQ(RemainingShare(-5), 100);
}

TEST(ViewRulesTest, ThumbnailContentAndSquare) {
  struct Case {
    int n, w, h;
    TCropRect content, square;
  } cases[] = {
      // 4000 x 3000 in 120: b = (1000 x 120 div 4000) div 2 + 1 = 16, rows 16 .. 103.
      {120, 4000, 3000, {0, 16, 120, 88}, {16, 16, 88, 88}},
      // 3000 x 4000: columns 16 .. 103.
      {120, 3000, 4000, {16, 0, 88, 120}, {16, 16, 88, 88}},
      // 64 x 64 record of a 16:9 picture: b = (7 x 64 div 16) div 2 + 1 = 15.
      {64, 16, 9, {0, 15, 64, 34}, {15, 15, 34, 34}},
      {120, 500, 500, {0, 0, 120, 120}, {0, 0, 120, 120}},
      {120, 0, 3000, {0, 0, 120, 120}, {0, 0, 120, 120}},
      // A panorama so wide that the formula would leave nothing: the whole record.
      {4, 1000, 1, {0, 0, 4, 4}, {0, 0, 4, 4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ThumbContentRect(c.n, c.w, c.h), c.content) << c.w << "x" << c.h;
    EXPECT_EQ(CentredSquare(ThumbContentRect(c.n, c.w, c.h)), c.square) << c.w << "x" << c.h;
  }
  EXPECT_EQ(CentredSquare({10, 20, 7, 4}), (TCropRect{11, 20, 4, 4}));
}

}  // namespace
}  // namespace lumora
