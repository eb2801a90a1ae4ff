#include "foundation/gui/browser.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace lumora {

namespace {
bool StartDetached(const std::vector<std::string>& argv, int uid) {
  if (argv.empty()) return false;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  passwd* pw = nullptr;
  if (uid >= 0) {
    pw = getpwuid(static_cast<uid_t>(uid));
    if (!pw) return false;
  }
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (pw) {
      if (initgroups(pw->pw_name, pw->pw_gid) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0) _exit(127);
      setenv("HOME", pw->pw_dir, 1);
      setenv("USER", pw->pw_name, 1);
      setenv("LOGNAME", pw->pw_name, 1);
    }
    setsid();
    // A second fork leaves the browser to init, so nothing waits for it here.
    if (fork() != 0) _exit(0);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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
    if (*end == '\0' && uid > 0) return static_cast<int>(uid);
  }
  return -1;
}
}  // namespace

TBrowserLauncher& BrowserLauncher() {
  static TBrowserLauncher launcher = StartDetached;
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
