#include "mainwindow/status_text.h"

#include <gtest/gtest.h>

#include "platform/rtl/text_encoding.h"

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
      // Nothing arrived: the copy failed, whatever it says after. The failed count points at the reasons.
      {false, 0, 0, 7, 0, "disk full", "Copy Failed: 0 copied, 7 failed (see log); disk full"},
      {false, 0, 0, 7, 0, "cannot write to the folder", "Copy Failed: 0 copied, 7 failed (see log)"},
      {false, 0, 0, 3, 0, "", "Copy Failed: 0 copied, 3 failed (see log)"},
      {false, 0, 1, 3, 0, "", "Copy Finished: 0 copied, 1 as previews, 3 failed (see log)"},
      // A stopped copy with a failed item: the line itself says where the reasons are (61 units).
      {true, 17, 0, 1, 89, "the file is no longer there",
       "Copy Terminated: 17 copied, 1 failed (see log), 89 not copied"},
      {false, 4, 1, 2, 0, "gone", "Copy Finished: 4 copied, 1 as previews, 2 failed (see log)"},  // 64 with it
      {false, 5, 0, 2, 0, "", "Copy Finished: 5 copied, 2 failed (see log)"},
      // The items a stopped copy never came to are told apart from those that failed.
      {true, 46, 0, 0, 161, "", "Copy Terminated: 46 copied, 0 failed, 161 not copied"},
      {true, 0, 0, 2, 5, "gone", "Copy Terminated: 0 copied, 2 failed (see log), 5 not copied"},  // 65 with it
      // A copy that ended with items it neither copied nor failed says so, stopped or not.
      {false, 1, 0, 0, 2, "", "Copy Finished: 1 copied, 0 failed, 2 not copied"},
      // 63 units exactly still fit the reason; the count is of UTF-16 units, not bytes.
      {false, 1, 0, 1, 0, "abcdefghijklmnopqr", "Copy Finished: 1 copied, 1 failed (see log); abcdefghijklmnopqr"},
      {false, 1, 0, 1, 0, "abcdefghijklmnopqrs", "Copy Finished: 1 copied, 1 failed (see log)"},
      {false, 1, 0, 1, 0,
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
       "Copy Finished: 1 copied, 1 failed (see log); "
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
      // Counts too long for the full words: shorter words first (64 units in full)...
      {true, 170, 0, 10, 890, "", "Copy Terminated: 170 copied, 10 failed (see log), 890 left"},
      {false, 1234, 567, 89, 0, "", "Copy Finished: 1234 copied, 567 previews, 89 failed (see log)"},
      {true, 1, 1, 0, 1, "", "Copy Terminated: 1 copied, 1 previews, 0 failed, 1 left"},
      // ...then the previews counted with the copied...
      {true, 170, 20, 10, 890, "", "Copy Terminated: 190 copied, 10 failed (see log), 890 left"},
      // ...then the items not copied left to the hover...
      {true, 17000, 0, 1000, 89000, "", "Copy Terminated: 17000 copied, 1000 failed (see log)"},
      {true, 999999, 999999, 999999, 999999, "gone", "Copy Terminated: 1999998 copied, 999999 failed (see log)"},
      // ...and beyond any real copy the failed alone, still pointing at the reasons.
      {true, 4000000000000000000, 0, 999999999999999999, 0, "", "Copy Terminated: 999999999999999999 failed (see log)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CopyStatusText(c.terminated, c.copied, c.previews, c.failed, c.reason, c.notCopied), c.want) << c.want;
}

// Every combination of counts a copy can end with, six-digit ones too: the line fits the status line whole, and
// whenever an item failed it says how many and where their reasons are. Its hover keeps every count in words.
TEST(StatusText, EveryEndOfACopyFitsAndPointsAtTheReasons) {
  const int64_t counts[] = {0, 1, 7, 42, 999, 12345, 99999, 999999};
  int checked = 0;
  for (bool terminated : {false, true})
    for (int64_t copied : counts)
      for (int64_t previews : counts)
        for (int64_t failed : counts)
          for (int64_t notCopied : counts)
            for (const char* reason : {"", "gone", "the file is no longer there"}) {
              const std::string line = CopyStatusText(terminated, copied, previews, failed, reason, notCopied);
              const std::string trace = line + " <- " + std::to_string(copied) + "/" + std::to_string(previews) + "/" +
                                        std::to_string(failed) + "/" + std::to_string(notCopied);
              ++checked;
              ASSERT_LE(rtl::Utf8ToUtf16(line).size(), 63u) << trace;
              ASSERT_EQ(CutStatusText(line), line) << trace;
              ASSERT_EQ(line.rfind("Copy ", 0), 0u) << trace;
              const std::string pointer = std::to_string(failed) + " failed (see log)";
              if (failed > 0) {
                ASSERT_NE(line.find(pointer), std::string::npos) << trace;
              } else {
                ASSERT_EQ(line.find("(see log)"), std::string::npos) << trace;
              }
              const std::string whole = WholeCopyStatusText(terminated, copied, previews, failed, notCopied);
              if (terminated || failed > 0) {
                ASSERT_NE(whole.find(std::to_string(copied) + " copied"), std::string::npos) << whole;
                if (failed > 0) {
                  ASSERT_NE(whole.find(pointer), std::string::npos) << whole;
                }
                if (notCopied > 0) {
                  ASSERT_NE(whole.find(std::to_string(notCopied) + " not copied"), std::string::npos) << whole;
                }
                if (previews > 0) {
                  ASSERT_NE(whole.find(std::to_string(previews) + " as previews"), std::string::npos) << whole;
                }
              }
            }
  EXPECT_EQ(checked, 2 * 8 * 8 * 8 * 8 * 3);
}

TEST(StatusText, TheWholeLineAndAFlushThatFailed) {
  // The hover's line: every count in full words, however long, and no reason.
  EXPECT_EQ(WholeCopyStatusText(true, 17, 0, 1, 89), "Copy Terminated: 17 copied, 1 failed (see log), 89 not copied");
  EXPECT_EQ(WholeCopyStatusText(true, 999999, 999999, 999999, 999999),
            "Copy Terminated: 999999 copied, 999999 as previews, 999999 failed (see log), 999999 not copied");
  EXPECT_EQ(WholeCopyStatusText(false, 3, 0, 0, 0), "Copy Finished");
  // A flush that failed fails the copy with its reason, and points at the log too, the reason cut to make room.
  EXPECT_EQ(UnflushedCopyStatusText("Input/output error"), "Copy Failed: Input/output error (see log)");
  const std::string reason = "Input/output error as the files were written to the disk of /media/u/Photos";
  EXPECT_EQ(UnflushedCopyStatusText(reason), "Copy Failed: Input/output error as the files were... (see log)");
}

}  // namespace
}  // namespace lumora
