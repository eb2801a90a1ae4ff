#include "controls/step_guide_layout.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

TEST(StepGuideLayout, PlacesEveryPartAndShrinksThePictureOnlyWhenThePanelIsShort) {
  struct Case {
    const char* name;
    TStepGuideParts parts;
    TStepGuidePlaces places;
  } cases[] = {
      // The guide of the main window at 1x: 660 x 560 holds the 173 x 420 picture with 4 pixels to spare.
      {"1x, room enough",
       {660, 560, 173, 420, true, 36, 60, 28, 28, 24, 1},
       {{243, 58, 173, 420}, 32, {187, 238, 36, 60}, {436, 238, 36, 60}, {316, 494, 28, 28}, 532}},
      {"1.5x, room enough",
       {990, 840, 260, 630, true, 54, 90, 42, 42, 36, 1.5},
       {{365, 87, 260, 630}, 48, {281, 357, 54, 90}, {655, 357, 54, 90}, {474, 741, 42, 42}, 798}},
      // 2x in a low window: 428 pixels of height left for the picture; the dots end at the panel's bottom.
      {"2x, short of height",
       {1148, 700, 260, 630, true, 72, 120, 56, 56, 48, 2},
       {{486, 116, 176, 428}, 64, {374, 270, 72, 120}, {702, 270, 72, 120}, {546, 576, 56, 56}, 652}},
      // Narrow: 250 - 2 x (20 + 36) = 138 pixels of width.
      {"1x, short of width",
       {250, 560, 173, 420, true, 36, 60, 28, 28, 24, 1},
       {{56, 58, 138, 335}, 32, {0, 195, 36, 60}, {214, 195, 36, 60}, {111, 409, 28, 28}, 447}},
      {"no captions, no dots",
       {660, 560, 173, 420, false, 36, 60, 28, 28, 0, 1},
       {{243, 12, 173, 420}, 0, {187, 192, 36, 60}, {436, 192, 36, 60}, {316, 448, 28, 28}, 486}},
      {"no room at all",
       {100, 50, 173, 420, true, 36, 60, 28, 28, 24, 1},
       {{50, 58, 0, 0}, 32, {0, 28, 36, 60}, {70, 28, 36, 60}, {36, 74, 28, 28}, 112}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TStepGuidePlaces got = PlaceStepGuide(c.parts);
    EXPECT_EQ(got.Picture, c.places.Picture);
    EXPECT_EQ(got.CaptionBottom, c.places.CaptionBottom);
    EXPECT_EQ(got.Backward, c.places.Backward);
    EXPECT_EQ(got.Forward, c.places.Forward);
    EXPECT_EQ(got.Play, c.places.Play);
    EXPECT_EQ(got.DotTop, c.places.DotTop);
  }
}

}  // namespace
}  // namespace lumora
