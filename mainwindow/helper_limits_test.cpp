/*
 * Checks the limit arithmetic and the request deadline with clock values passed in, so no test
 * waits on a real clock.
 */
#include "mainwindow/helper_limits.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

// Limits with round numbers, so that the expectations below are worked out by hand.
THelperTimeLimits Limits() {
  THelperTimeLimits l;
  l.SignOfLifeMs = 30000;
  l.FileBaseMs = 60000;
  // 1,000,000 bytes per second makes each MB of a file cost exactly 1000 ms.
  l.MinBytesPerSecond = 1000000;
  l.ConversionBaseMs = 60000;
  l.ConversionPerMiBMs = 4000;
  return l;
}

// Unknown and empty sizes get only the base, any part of a MiB adds a whole 4000 ms, and 50 MiB
// adds 200000.
TEST(HelperLimits, ConversionLimitGrowsWithThePicture) {
  const struct {
    int64_t bytes, ms;
  } cases[] = {
      {-1, 60000}, {0, 60000}, {1, 64000}, {1 << 20, 64000}, {(1 << 20) + 1, 68000}, {50 << 20, 260000},
  };
  for (const auto& c : cases) EXPECT_EQ(ConversionLimitMs(Limits(), c.bytes), c.ms) << c.bytes;
}

TEST(HelperLimits, AnExtractionMayListLongThenEachPercentGetsItsShare) {
  THelperTimeLimits l = Limits();
  l.ExtractListingMs = 300000;
  EXPECT_EQ(ExtractionLimits(l, -1).SignOfLifeMs, 300000);
  EXPECT_EQ(ExtractionLimits(l, 0).SignOfLifeMs, 60000);
  // 10 GB at 1 MB/s: a percent is 100 MB, 100 s.
  EXPECT_EQ(ExtractionLimits(l, 10000000000).SignOfLifeMs, 160000);
  TRequestDeadline d;
  // The file allowance here is 60 s plus 10000 s, so only silence can expire it: the sign at
  // 150000 plus the 160000 ms limit gives 310000.
  d.Start(ExtractionLimits(l, 10000000000), 0, 10000000000);
  d.SignOfLife(150000);
  EXPECT_FALSE(d.Expired(309999));
  EXPECT_TRUE(d.Expired(310000));
  EXPECT_EQ(d.Reason(310000, "the archive tool"), "no answer from the archive tool for 160 s");
}

TEST(HelperLimits, ARequestExpiresWithoutSignsOfLifeOrPastItsFilesAllowance) {
  struct Step {
    // Fields left out of a step's initializer are zero.
    char what;  // 's' start, 'k' size known (value bytes), 'l' sign of life, 'x' stop, '?' expired at value
    int64_t at, value;
    bool expired;  // for '?'
  };
  // In these cases, the chunk at 45000 leaves 30 s, to 75000, and a 10 MB size at 5000 gives 5000
  // + 70000. A 2 MB range from 1000 gives 63000. The picture's size at 40000 replaces the movie's
  // 61000 with 101000.
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"silent from the start", {{'s', 0, -1}, {'?', 29999, 0, false}, {'?', 30000, 0, true}}},
      {"each chunk moves the limit on",
       {{'s', 0, -1}, {'l', 20000}, {'l', 45000}, {'?', 70000, 0, false}, {'?', 75000, 0, true}}},
      {"a file of 10 MB at 1 MB/s: 60 s + 10 s from its size report",
       {{'s', 0, -1},
        {'k', 5000, 10000000},
        {'l', 30000},
        {'l', 55000},
        {'?', 74999, 0, false},
        {'l', 74999},
        {'?', 75000, 0, true}}},
      {"a byte range's size is known at the start",
       {{'s', 1000, 2000000}, {'l', 25000}, {'l', 50000}, {'?', 62999, 0, false}, {'?', 63000, 0, true}}},
      {"the movie and then the picture: each from its own size report",
       {{'s', 0, -1},
        {'k', 0, 1000000},
        {'l', 20000},
        {'k', 40000, 1000000},
        {'l', 60000},
        {'l', 90000},
        {'?', 100999, 0, false},
        {'?', 101000, 0, true}}},
      {"stopped: never expires", {{'s', 0, -1}, {'x', 10}, {'?', 1000000, 0, false}}},
      {"never started", {{'?', 1000000, 0, false}}},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh deadline that has never been started.
    TRequestDeadline d;
    for (const Step& s : c.steps) {
      switch (s.what) {
        case 's': d.Start(Limits(), s.at, s.value); break;
        case 'k': d.SizeKnown(s.at, s.value); break;
        case 'l': d.SignOfLife(s.at); break;
        case 'x': d.Stop(); break;
        case '?': EXPECT_EQ(d.Expired(s.at), s.expired) << c.name << " at " << s.at; break;
      }
    }
  }
  TRequestDeadline silent;
  silent.Start(Limits(), 0);
  // Silence is the reason, and 31000 ms reads as 31 s.
  EXPECT_EQ(silent.Reason(31000), "no answer from the connector for 31 s");
  TRequestDeadline slow;
  slow.Start(Limits(), 0, 5000000);
  // Signs at 20, 40 and 60 s keep silence away, so the 5 MB file's 65000 ms allowance is the
  // reason.
  for (int64_t t = 20000; t <= 60000; t += 20000) slow.SignOfLife(t);
  EXPECT_EQ(slow.Reason(65000), "the connector did not copy the file within 65 s");
}

}  // namespace
}  // namespace lumora
