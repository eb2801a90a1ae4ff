#include "platform/win/shell.h"

#include <gtest/gtest.h>

namespace win {
namespace {

TEST(Shell, OnlyWebAddressesAreOpened) {
  struct Case {
    const char* url;
    bool accepted;
  };
  const Case cases[] = {
      {"https://www.example.com/download?x=1&y=2", true},
      {"http://example.com", true},
      {"HTTPS://EXAMPLE.COM/Path", true},
      {"hTtP://example.com:8080/#top", true},
      {"https://", false},
      {"https:///path", false},
      {"https:example.com", false},
      {"file:///etc/passwd", false},
      {"FILE:///home", false},
      {"javascript:alert(1)", false},
      {"javascript://example.com/%0Aalert(1)", false},
      {"ftp://example.com/file", false},
      {"mailto:someone@example.com", false},
      {"smb://server/share", false},
      {"/home/user/file.html", false},
      {"--help", false},
      {"", false},
      {" https://example.com", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n--new-window", false},
      {"https://example.com/\t", false},
      {"https://example.com/\x7f", false},
      {"https://exa\rmple.com", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsShellOpenableUrl(c.url), c.accepted) << c.url;
  EXPECT_FALSE(IsShellOpenableUrl(std::string("https://example.com/\0x", 22)));
}

TEST(Shell, RefusesWhatCannotBeOpened) {
  // Nothing is started for these, so no file manager or browser appears.
  EXPECT_FALSE(ShellOpenUrl("file:///etc"));
  EXPECT_FALSE(ShellOpenFolder("/no/such/folder"));
  EXPECT_FALSE(ShellOpenFolder("/etc/hostname"));  // a file, not a folder
  EXPECT_FALSE(ShellOpenFolder(""));
  EXPECT_FALSE(ShellSelectFile("/no/such/file"));
  EXPECT_FALSE(ShellSelectFile(""));
}

}  // namespace
}  // namespace win
