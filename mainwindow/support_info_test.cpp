/*
 * Checks that SupportInfoLines turns a TSupportInfo of app name, OS text and device name into four
 * lines: "App:", "Version:", "OS:" and "iDevice:". A table of cases pins the exact lines. A second
 * test builds the lines for this machine's real OS text and checks that neither the host name nor
 * the user's login name shows up in them.
 */
#include "mainwindow/support_info.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

TEST(SupportInfo, LinesWithAndWithoutADevice) {
  struct Case {
    const char* Name;
    TSupportInfo Info;
    std::vector<std::string> Lines;
  };
  const Case cases[] = {
      {"no device",
       {"Vorlan Lumora Deck", "Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64 x86_64", ""},
       {"App: Vorlan Lumora Deck", "Version: 4.2.0.0", "OS: Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64 x86_64",
        "iDevice: None"}},
      {"an iPhone",
       {"Vorlan Lumora Deck", "Error", "iPhone"},
       {"App: Vorlan Lumora Deck", "Version: 4.2.0.0", "OS: Error", "iDevice: iPhone"}},
      {"a Mac-formatted iPod",
       {"Lumora", "Fedora Linux 40 6.8.5 aarch64", "Mac Formatted iPod"},
       {"App: Lumora", "Version: 4.2.0.0", "OS: Fedora Linux 40 6.8.5 aarch64", "iDevice: Mac Formatted iPod"}},
  };
  for (const Case& c : cases) {
    // Each case's name is attached to any failure inside the loop, so a mismatch says which case
    // broke.
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(SupportInfoLines(c.Info), c.Lines);
  }
}

}  // namespace
}  // namespace lumora

// The memo as the window fills it on this machine names neither the computer nor its user.
#include <pwd.h>
#include <unistd.h>

#include "foundation/pc_info.h"

namespace lumora {
namespace {

TEST(SupportInfo, ThisMachinesTextNamesNoHostAndNoUser) {
  std::string text;
  // Each line is ended with a newline and appended, so a name is searched for across the whole
  // memo.
  for (const std::string& line : SupportInfoLines({"Lumora", TPCInfo::GetOSInfo(), "iPad"})) text += line + "\n";
  char host[256] = {};
  // One byte is kept back from gethostname. The zero-filled buffer therefore stays terminated even
  // when a long name is truncated.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  std::vector<std::string> personal = {host};
  // getpwuid can return null. Then only the host name and the USER variable, when set, are
  // checked.
  if (const passwd* pw = getpwuid(getuid())) personal.push_back(pw->pw_name);
  if (const char* user = std::getenv("USER")) personal.push_back(user);
  for (const std::string& name : personal) {
    if (name.size() < 4) continue;  // too short to tell apart from ordinary words
    EXPECT_EQ(text.find(name), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace lumora
