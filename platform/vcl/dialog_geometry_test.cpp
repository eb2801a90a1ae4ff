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

TEST(DialogGeometry, FolderSideListFitsItsWidestEntry) {
  struct Case {
    int widest, dpi, dialog, want;
  } cases[] = {
      {90, 96, 624, 114},     // the entry and 24 for the frame and a scroll bar
      {135, 144, 936, 171},   // 24 x 1.5 = 36
      {180, 192, 1248, 228},  // 24 x 2 = 48
      {700, 192, 1248, 624},  // at most half the dialog
      {180, 192, 0, 228},     // dialog width unknown
  };
  for (const Case& c : cases) EXPECT_EQ(FolderSideListWidth(c.widest, c.dpi, c.dialog), c.want) << c.widest;
}

TEST(DialogGeometry, FolderListColumnsAllShowAndTheNameTakesTheRest) {
  using V = std::vector<int>;
  // Name, size, kind, date: the three after the name as asked, the name the rest.
  EXPECT_EQ(FolderListColumns(900, {520, 110, 90, 200}, 300), (V{500, 110, 90, 200}));
  // Before, at 2x the name's own 1040 filled a list of 900 and the other columns lay beyond its edge.
  EXPECT_EQ(FolderListColumns(900, {1040, 110, 90, 200}, 300), (V{500, 110, 90, 200}));
  // Too narrow for all: the name keeps its least width and the list scrolls.
  EXPECT_EQ(FolderListColumns(500, {520, 110, 90, 200}, 300), (V{300, 110, 90, 200}));
  EXPECT_EQ(FolderListColumns(400, {200}, 150), (V{400}));
  EXPECT_EQ(FolderListColumns(400, {}, 150), V{});
}

TEST(DialogGeometry, AMessageBoxIsWideEnoughForItsTitle) {
  struct Case {
    int title, dpi, work, want;
  } cases[] = {
      {150, 96, 1920, 310},   // the title and the bar's 160 at 96 DPI
      {225, 144, 1920, 465},  // 160 x 1.5 = 240
      {300, 192, 3840, 620},  // 160 x 2 = 320
      {700, 192, 800, 800},   // never wider than the work area
      {150, 96, 0, 310},      // work area unknown
      {-5, 96, 1920, 160},    // no title
  };
  for (const Case& c : cases) EXPECT_EQ(MessageBoxWidthForTitle(c.title, c.dpi, c.work), c.want) << c.title;
}

}  // namespace
}  // namespace vcl
