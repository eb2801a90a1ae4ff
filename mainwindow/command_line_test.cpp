#include "mainwindow/command_line.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

using K = TStartArgumentKind;

TEST(CommandLine, EachArgumentIsJudgedByItsFirstTwoCharacters) {
  struct Case {
    const char* arg;
    TStartArgument want;
  } cases[] = {
      {"-p100+200", {K::Place, 100, 200, 0}},
      {"-p1500+0", {K::Place, 1500, 0, 0}},
      {"-p-40+-7", {K::Place, -40, -7, 0}},
      {"-P100+200", {}},  // case-sensitive
      {"-p100", {}},      // no "+"
      {"-p100+", {}},     // empty top text
      {"-p+100", {}},     // empty left text
      {"-pa+b", {}},
      {"-p1+2+3", {}},  // top text "2+3"
      {"-h", {}},       // no handle
      {"-h4242", {K::Parent, 0, 0, 4242}},
      {"-hx", {}},
      {"-a", {K::Admin}},
      {"-admin", {K::Admin}},  // further characters ignored
      {"", {}},
      {"p100+200", {}},
      {"--p", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseStartArgument(c.arg), c.want) << c.arg;
}

TEST(CommandLine, OnlyArgumentsOneAndTwoAreRead) {
  const auto args = ParseStartArguments({"Lumora", "-p1+2", "-a", "-h77"});
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0].Kind, K::Place);
  EXPECT_EQ(args[1].Kind, K::Admin);
  EXPECT_TRUE(ParseStartArguments({"Lumora"}).empty());
}

TEST(CommandLine, PlacementOnTheMonitor) {
  // A 1024 x 800 window on a 1920 x 1080 monitor.
  struct Case {
    int left, top, wantLeft, wantTop;
  } cases[] = {
      {100, 200, 100, 200},
      {1500, 0, 448, 0},                   // 1500 + 1024 > 1920
      {0, 300, 0, 140},                    // 300 + 800 > 1050
      {0, 250, 0, 250},                    // 250 + 800 = 1050 is not greater
      {897, 0, 448, 0},                    // 897 + 1024 = 1921 is greater
      {-3000, -3000, -3000, -3000},        // a negative sum never corrects
      {2147483647, 2147483647, 448, 140},  // no wrap-around into "fits"
  };
  for (const Case& c : cases) {
    const TWindowPlace p = PlaceFromArgument(c.left, c.top, 1024, 800, 1920, 1080);
    EXPECT_EQ(p, (TWindowPlace{c.wantLeft, c.wantTop})) << c.left << "+" << c.top;
  }
  // A window wider than the monitor goes to a negative Left, truncated toward zero.
  EXPECT_EQ(PlaceFromArgument(10, 0, 1925, 100, 1920, 1080).Left, -2);
}

TEST(CommandLine, ClosingNoticePacksTopHighAndLeftLow) {
  EXPECT_EQ(PackWindowPosition(100, 50), (50 << 16) | 100);
  EXPECT_EQ(PackWindowPosition(-1, 0), 0xFFFF);
  EXPECT_EQ(PackWindowPosition(0, -1), -65536);
  EXPECT_EQ(PackWindowPosition(-2, -1), -2);
}

}  // namespace
}  // namespace lumora
