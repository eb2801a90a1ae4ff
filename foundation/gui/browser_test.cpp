/*
 * Replaces the launcher and the effective user id with recorders, checks which addresses reach
 * xdg-open and as which user, then puts both back.
 */
#include "foundation/gui/browser.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace lumora {
namespace {

TEST(Browser, OpensOnlyWebAddressesAndNeverAsRoot) {
  std::vector<std::pair<std::vector<std::string>, int>> started;
  auto oldLauncher = BrowserLauncher();
  auto oldUid = EffectiveUserId();
  BrowserLauncher() = [&](const std::vector<std::string>& argv, int uid) {
    started.emplace_back(argv, uid);
    return true;
  };
  EffectiveUserId() = [] { return 1000; };
  // A space does not stop an address, because only the scheme and line breaks are checked.
  OpenURLInBrowser(nullptr, "https://example.com/a b");
  OpenURLInBrowser(nullptr, "HTTP://example.com");
  // A file address and an option-like argument are both refused, so only two launches are
  // recorded.
  OpenURLInBrowser(nullptr, "file:///etc/passwd");
  OpenURLInBrowser(nullptr, "--help");
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0].first, (std::vector<std::string>{"xdg-open", "https://example.com/a b"}));
  // A non-root user launches as the program itself, so the uid is -1.
  EXPECT_EQ(started[0].second, -1);

  started.clear();
  EffectiveUserId() = [] { return 0; };
  unsetenv("SUDO_UID");
  unsetenv("PKEXEC_UID");
  // As root with neither variable set, nothing is started.
  OpenURLInBrowser(nullptr, "https://example.com");
  EXPECT_TRUE(started.empty());
  setenv("PKEXEC_UID", "1234", 1);
  OpenURLInBrowser(nullptr, "https://example.com");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].second, 1234);
  unsetenv("PKEXEC_UID");
  BrowserLauncher() = oldLauncher;
  EffectiveUserId() = oldUid;
}

}  // namespace
}  // namespace lumora
