#include "foundation/gui/browser.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "foundation/browser_launch.h"

namespace lumora {

namespace {
bool IsWebAddress(const std::string& url) {
  std::string scheme;
  for (char c : url.substr(0, 8)) scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return scheme.rfind("https://", 0) == 0 || scheme.rfind("http://", 0) == 0;
}

int InvokingUser() {
  for (const char* name : {"SUDO_UID", "PKEXEC_UID"}) {
    const char* v = std::getenv(name);
    if (!v || !*v) continue;
    char* end = nullptr;
    const long uid = std::strtol(v, &end, 10);
    // A value with trailing characters, as "12a", or one that is not positive is rejected, and the
    // next variable is tried.
    if (*end == '\0' && uid > 0) return static_cast<int>(uid);
  }
  return -1;
}
}  // namespace

TBrowserLauncher& BrowserLauncher() {
  // As root, the browser starts as the invoking user through setpriv; nothing waits for it.
  static TBrowserLauncher launcher = [](const std::vector<std::string>& argv, int uid) {
    return StartProcessAsUser(argv, uid);
  };
  return launcher;
}

std::function<int()>& EffectiveUserId() {
  static std::function<int()> id = [] { return static_cast<int>(geteuid()); };
  return id;
}

void OpenURLInBrowser(const vcl::TWinControl*, const std::string& URL) {
  if (!IsWebAddress(URL) || URL.find_first_of("\r\n") != std::string::npos) return;
  int uid = -1;
  if (EffectiveUserId()() == 0) {
    uid = InvokingUser();
    if (uid < 0) return;
  }
  BrowserLauncher()({"xdg-open", URL}, uid);
}

}  // namespace lumora
