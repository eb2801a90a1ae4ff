// The parser of window description files: other programs of the user can write into the runtime folder, so
// anything but a whole description is refused.
#include "platform/win/window_registry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using win::detail::ParseWindowInfo;
using win::detail::WindowInfo;

TEST(WindowDescriptions, ParserTakesOnlyWholeDescriptions) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    const char* className;
    const char* caption;
    bool captionLong;
  };
  const Case cases[] = {
      {"short caption", "LMWINFO1 1234 5678 99 6 7\nTClassCaption", true, "TClass", "Caption", false},
      {"empty caption", "LMWINFO1 1234 5678 99 6 0\nTClass", true, "TClass", "", false},
      {"long caption kept by its owner", "LMWINFO1 1234 5678 99 6 -1\nTClass", true, "TClass", "", true},
      {"class cut short", "LMWINFO1 1234 5678 99 9 0\nTClass", false, "", "", false},
      {"caption cut short", "LMWINFO1 1234 5678 99 6 9\nTClassCap", false, "", "", false},
      {"caption length at the integer limit", "LMWINFO1 1234 5678 99 1 9223372036854775807\nA", false, "", "", false},
      {"class length at the integer limit", "LMWINFO1 1234 5678 99 9223372036854775807 1\nA", false, "", "", false},
      {"negative class length", "LMWINFO1 1234 5678 99 -1 0\nA", false, "", "", false},
      {"no process", "LMWINFO1 0 5678 99 1 0\nA", false, "", "", false},
      {"process id beyond any process", "LMWINFO1 4294967297 5678 99 1 0\nA", false, "", "", false},
      {"another format", "LMWINFO2 1234 5678 99 1 0\nA", false, "", "", false},
      {"no end of line", "LMWINFO1 1234 5678 99 1 0", false, "", "", false},
      {"fields missing", "LMWINFO1 1234 5678\nA", false, "", "", false},
  };
  for (const Case& c : cases) {
    WindowInfo info;
    ASSERT_EQ(ParseWindowInfo(c.text, info), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(info.pid, 1234) << c.name;
    EXPECT_EQ(info.start, "5678") << c.name;
    EXPECT_EQ(info.created, 99) << c.name;
    EXPECT_EQ(info.className, c.className) << c.name;
    EXPECT_EQ(info.caption, c.caption) << c.name;
    EXPECT_EQ(info.captionLong, c.captionLong) << c.name;
  }
}

}  // namespace
