// The counting status lines, the last section's share and the part of a thumbnail record a tile shows;
// expectations worked out by hand from the rules.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "mainwindow/thumb_crop.h"
#include "mainwindow/view_texts.h"

namespace lumora {
namespace {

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

// Area averaging worked out by hand: a uniform square stays uniform at any size, a 2:1 reduction averages
// pairs, 3 -> 2 splits the middle pixel, and the channel order is reversed on request.
TEST(ViewRulesTest, ResamplingAveragesTheCoveredArea) {
  auto square = [](int s, auto pixel) {
    std::vector<uint8_t> p(static_cast<size_t>(s * s * 3));
    for (int y = 0; y < s; ++y)
      for (int x = 0; x < s; ++x)
        for (int c = 0; c < 3; ++c) p[static_cast<size_t>((y * s + x) * 3 + c)] = pixel(x, y, c);
    return p;
  };
  for (const auto& [s, d] : std::vector<std::pair<int, int>>{{88, 68}, {120, 68}, {64, 68}, {235, 136}, {7, 3}}) {
    const std::vector<uint8_t> flat = square(s, [](int, int, int c) { return uint8_t(40 + 70 * c); });
    std::vector<uint8_t> out(static_cast<size_t>(d * d * 3), 0);
    ASSERT_TRUE(ResampleSquare(flat.data(), s * 3, s, false, out.data(), d * 3, d));
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 40 + 70 * (i % 3)) << s << "->" << d << " at " << i;
  }
  // Columns 0, 200, 0, 200 ... halved: every output pixel is 100.
  const std::vector<uint8_t> stripes = square(4, [](int x, int, int) { return uint8_t(x % 2 ? 200 : 0); });
  std::vector<uint8_t> half(2 * 2 * 3);
  ASSERT_TRUE(ResampleSquare(stripes.data(), 12, 4, false, half.data(), 6, 2));
  for (uint8_t v : half) EXPECT_EQ(v, 100);
  // 3 -> 2: the middle column counts half for each output column: (0 x 2 + 90) / 3 = 30, (90 + 240 x 2) / 3 = 190.
  const std::vector<uint8_t> ramp = square(3, [](int x, int, int) { return uint8_t(x == 0 ? 0 : x == 1 ? 90 : 240); });
  std::vector<uint8_t> two(2 * 2 * 3);
  ASSERT_TRUE(ResampleSquare(ramp.data(), 9, 3, false, two.data(), 6, 2));
  EXPECT_EQ(two[0], 30);
  EXPECT_EQ(two[3], 190);
  // Blue-green-red in, red-green-blue out; a padded output row keeps its padding.
  const uint8_t bgr[3] = {1, 2, 3};
  uint8_t rgb[4] = {0, 0, 0, 77};
  ASSERT_TRUE(ResampleSquare(bgr, 3, 1, true, rgb, 4, 1));
  EXPECT_EQ(rgb[0], 3);
  EXPECT_EQ(rgb[1], 2);
  EXPECT_EQ(rgb[2], 1);
  EXPECT_EQ(rgb[3], 77);
  // Refused: empty sides and reductions beyond 15 : 1.
  EXPECT_FALSE(ResampleSquare(bgr, 3, 0, false, rgb, 3, 1));
  EXPECT_FALSE(ResampleSquare(bgr, 3, 16, false, rgb, 3, 1));
}

}  // namespace
}  // namespace lumora
