#include "platform/vcl/dialog_geometry.h"

#include <gtest/gtest.h>

namespace vcl {
namespace {

TEST(DialogGeometry, ScaledByTheFactorWithinTheWorkArea) {
  struct Case {
    int dpi, workWidth, workHeight;
    TDialogSize want;
  } cases[] = {
      {96, 1920, 1040, {624, 412}},  {120, 1920, 1040, {780, 515}},                                   // 515 exactly
      {144, 1920, 1040, {936, 618}}, {192, 3840, 2120, {1248, 824}}, {168, 1920, 1040, {1092, 721}},  // 721.0
      {192, 1024, 740, {1024, 740}},  // a small screen at a large factor: the work area
      {144, 0, 0, {936, 618}},        // work area unknown
      {0, 1920, 1040, {624, 412}},    // no factor known: 96 DPI
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScaledDialogSize(kFolderDialogWidth96, kFolderDialogHeight96, c.dpi, c.workWidth, c.workHeight), c.want)
        << c.dpi << " " << c.workWidth << "x" << c.workHeight;
  // Halves go to the even neighbour: 13 x 1.5 = 19.5 -> 20, 11 x 1.5 = 16.5 -> 16.
  EXPECT_EQ(ScaledDialogSize(13, 11, 144, 0, 0), (TDialogSize{20, 16}));
}

TEST(DialogGeometry, FontPixelsFollowTheDpi) {
  EXPECT_EQ(FontPixelsAtDpi(9, 96), 12);
  EXPECT_EQ(FontPixelsAtDpi(9, 144), 18);
  EXPECT_EQ(FontPixelsAtDpi(9, 192), 24);
  EXPECT_EQ(FontPixelsAtDpi(10, 120), 17);  // 16.67
  EXPECT_EQ(FontPixelsAtDpi(7.5, 96), 10);
  EXPECT_EQ(FontPixelsAtDpi(0.1, 96), 1);
  EXPECT_EQ(FontPixelsAtDpi(9, 0), 12);
}

}  // namespace
}  // namespace vcl
