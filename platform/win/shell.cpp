#include "platform/win/shell.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "platform/win/process.h"

namespace win {

namespace {

bool StartXdgOpen(const std::string& target) {
  return StartProcess("xdg-open", {target}, "", SW_SHOWNORMAL) > 0;
}

// The canonical path of an existing folder, always starting with "/" so that xdg-open never takes it
// for an option.
std::string CanonicalFolder(const std::string& path) {
  if (path.empty()) return {};
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return {};
  struct stat st {};
  if (stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return resolved;
}

}  // namespace

bool IsShellOpenableUrl(const std::string& url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  std::size_t colon = url.find("://");
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (scheme != "http" && scheme != "https") return false;
  std::size_t hostStart = colon + 3;
  std::size_t hostEnd = url.find_first_of("/?#", hostStart);
  return (hostEnd == std::string::npos ? url.size() : hostEnd) > hostStart;
}

bool ShellOpenUrl(const std::string& url) {
  if (!IsShellOpenableUrl(url)) return false;
  return StartXdgOpen(url);
}

bool ShellOpenFolder(const std::string& path) {
  std::string folder = CanonicalFolder(path);
  return !folder.empty() && StartXdgOpen(folder);
}

bool ShellSelectFile(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st {};
  if (p.empty() || lstat(p.c_str(), &st) != 0) return false;
  std::size_t slash = p.rfind('/');
  std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  return ShellOpenFolder(parent);
}

}  // namespace win
