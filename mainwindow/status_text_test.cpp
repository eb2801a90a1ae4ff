#include "mainwindow/status_text.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

std::string Repeat(const std::string& unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

TEST(StatusText, CutAfterSixtyThreeUnits) {
  const std::string smile = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
  const std::string e = "\xC3\xA9";              // one character, one unit, two bytes
  struct Case {
    const char* name;
    std::string in, want;
  } cases[] = {
      {"empty", "", ""},
      {"63 stays", Repeat("a", 63), Repeat("a", 63)},
      {"64 is cut", Repeat("a", 64), Repeat("a", 63) + "..."},
      {"counted in units, not bytes", Repeat(e, 63), Repeat(e, 63)},
      {"64 two-byte characters", Repeat(e, 64), Repeat(e, 63) + "..."},
      // 62 units then a pair: the pair would be split after unit 63, so it goes whole.
      {"pair across the cut", Repeat("a", 62) + smile + "b", Repeat("a", 62) + "..."},
      {"pair before the cut", Repeat("a", 61) + smile + "bc", Repeat("a", 61) + smile + "..."},
      {"exactly 63 units with a pair", Repeat("a", 61) + smile, Repeat("a", 61) + smile},
  };
  for (const Case& c : cases) EXPECT_EQ(CutStatusText(c.in), c.want) << c.name;
}

TEST(StatusText, EndOfACopy) {
  struct Case {
    bool terminated;
    int64_t copied, previews, failed, notCopied;
    const char* reason;
    const char* want;
  } cases[] = {
      {false, 7, 0, 0, 0, "", "Copy Finished"},
      {true, 3, 0, 0, 0, "", "Copy Terminated: 3 copied, 0 failed"},  // a stopped copy says how far it came
      {true, 0, 0, 0, 0, "", "Copy Terminated: 0 copied, 0 failed"},
      {false, 5, 2, 0, 0, "", "Copy Finished: 5 copied, 2 as previews"},
      {true, 5, 2, 0, 0, "", "Copy Terminated: 5 copied, 2 as previews, 0 failed"},
      // Nothing arrived: the copy failed, whatever it says after.
      {false, 0, 0, 7, 0, "cannot write to the folder", "Copy Failed: 0 copied, 7 failed; cannot write to the folder"},
      {false, 0, 0, 3, 0, "", "Copy Failed: 0 copied, 3 failed; reasons in the error log"},
      {false, 0, 1, 3, 0, "", "Copy Finished: 0 copied, 1 as previews, 3 failed"},
      {true, 2, 0, 1, 0, "the file is no longer there",
       "Copy Terminated: 2 copied, 1 failed; reasons in the error log"},  // 64 units with the reason
      {false, 4, 1, 2, 0, "gone", "Copy Finished: 4 copied, 1 as previews, 2 failed; gone"},
      {false, 5, 0, 2, 0, "", "Copy Finished: 5 copied, 2 failed; reasons in the error log"},
      // The items a stopped copy never came to are told apart from those that failed.
      {true, 46, 0, 0, 161, "", "Copy Terminated: 46 copied, 0 failed, 161 not copied"},
      {true, 0, 0, 2, 5, "gone", "Copy Terminated: 0 copied, 2 failed, 5 not copied; gone"},
      // A copy that ended with items it neither copied nor failed says so, stopped or not.
      {false, 1, 0, 0, 2, "", "Copy Finished: 1 copied, 0 failed, 2 not copied"},
      // A reason the line cannot hold whole gives way to where every reason is; where even that does not fit,
      // the counts stand alone (the line's tip tells the rest).
      {false, 5, 0, 2, 0, "the converter could not be started for this picture",
       "Copy Finished: 5 copied, 2 failed; reasons in the error log"},
      {true, 101, 0, 1, 205, "the picture was copied, its JPEG copy was not: the converter ended",
       "Copy Terminated: 101 copied, 1 failed, 205 not copied"},
      // 63 units exactly still fit; the count is of UTF-16 units, not bytes.
      {false, 1, 0, 1, 0, "abcdefghijklmnopqrstuvwxyz01",
       "Copy Finished: 1 copied, 1 failed; abcdefghijklmnopqrstuvwxyz01"},
      {false, 1, 0, 1, 0,
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
       "Copy Finished: 1 copied, 1 failed; "
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CopyStatusText(c.terminated, c.copied, c.previews, c.failed, c.reason, c.notCopied), c.want) << c.want;
}

}  // namespace
}  // namespace lumora
