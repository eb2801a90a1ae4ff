#include "platform/vcl/path_ellipsis.h"

#include <gtest/gtest.h>

namespace vcl {
namespace {

// One unit per character, whatever its bytes: expectations are counted by hand.
int Chars(const std::string& s) {
  int n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(PathEllipsis, KeepsTheLastNameAndGivesUpTheMiddle) {
  struct Case {
    const char* text;
    int width;
    const char* want;
  } cases[] = {
      // Room enough: whole.
      {"/tmp/a/iPod Photo Cache/", 24, "/tmp/a/iPod Photo Cache/"},
      {"/tmp/a/iPod Photo Cache/", 200, "/tmp/a/iPod Photo Cache/"},
      // One short: the folders above give way, the cache's own name stays.
      {"/tmp/a/iPod Photo Cache/", 23, "/tmp…/iPod Photo Cache/"},
      {"/home/anna/Music/iTunes/iPod Photo Cache/", 30, "/home/anna/…/iPod Photo Cache/"},
      {"/home/anna/Music/iTunes/iPod Photo Cache/", 20, "/…/iPod Photo Cache/"},
      {"/home/anna/Music/iTunes/iPod Photo Cache/", 19, "…/iPod Photo Cache/"},
      // A file's path: its name stays.
      {"/backups/0000-1111/Manifest.db", 20, "/backup…/Manifest.db"},
      // The last name alone is too wide: it loses its middle after "…/".
      {"/home/anna/Music/iTunes/iPod Photo Cache/", 12, "…/iPod …che/"},
      {"/a/bcdefgh", 4, "…/b…"},
      // Not even "…/…": plain middle elision, down to nothing.
      {"/a/bcdefgh", 2, "/…"},
      {"/a/bcdefgh", 1, "…"},
      {"/a/bcdefgh", 0, ""},
      // No folder above the name: its middle goes.
      {"iPod Photo Cache", 9, "iPod…ache"},
      {"/iPod Photo Cache/", 9, "/iPo…che/"},
      // Characters of several bytes are never split.
      {"/m\xC3\xBCsic/fotos/\xC3\xA9t\xC3\xA9/", 11, "/m\xC3\xBCsi…/\xC3\xA9t\xC3\xA9/"},
      {"caf\xC3\xA9 na\xC3\xAFve", 5, "ca…ve"},
  };
  for (const Case& c : cases) {
    const std::string got = FitPath(c.text, c.width, Chars);
    EXPECT_EQ(got, c.want) << c.text << " in " << c.width;
    EXPECT_LE(Chars(got), std::max(0, c.width)) << c.text;
  }
}

TEST(PathEllipsis, MiddleTakesTheOddCharacterAtTheStart) {
  EXPECT_EQ(FitMiddle("abcdefghij", 10, Chars), "abcdefghij");
  EXPECT_EQ(FitMiddle("abcdefghij", 9, Chars), "abcd…ghij");
  EXPECT_EQ(FitMiddle("abcdefghij", 8, Chars), "abcd…hij");
  EXPECT_EQ(FitMiddle("abcdefghij", 2, Chars), "a…");
  EXPECT_EQ(FitMiddle("", 0, Chars), "");
}

}  // namespace
}  // namespace vcl
