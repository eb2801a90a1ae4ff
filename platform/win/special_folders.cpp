/*
 * Finds the user's home, data, state, documents, temporary and program folders from environment
 * variables, the password database, the user-dirs.dirs file and /proc/self/exe. Most getters try
 * an absolute variable first and then a path under the home folder. AbsoluteEnv drops a variable
 * that is unset, empty or relative, so the fallback is taken instead. UnderHome yields "" when no
 * home is known, and it joins without a doubled slash when home is "/".
 */
#include "platform/win/special_folders.h"

#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace win {

namespace {

// Keeps a lone "/": "/home/u//" becomes "/home/u", and "//" becomes "/".
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// An absolute path from the variable, or "".
std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return WithoutTrailingSlash(value);
}

std::string UnderHome(const char* relative) {
  std::string home = GetHomeFolder();
  if (home.empty()) return {};
  // A root home yields "/.local/share", not "//.local/share".
  return (home == "/" ? "" : home) + "/" + relative;
}

std::string ConfigFolder() {
  std::string dir = AbsoluteEnv("XDG_CONFIG_HOME");
  return dir.empty() ? UnderHome(".config") : dir;
}

// The value of XDG_DOCUMENTS_DIR in a user-dirs.dirs file: "$HOME/..." or an absolute path in double quotes,
// with backslash escapes. "" when the file has no usable line; the last usable line wins.
std::string DocumentsFromUserDirs(const std::string& file, const std::string& home) {
  std::ifstream in(file);
  std::string line, result;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    std::size_t start = line.find_first_not_of(" \t");
    // Leading spaces or tabs may come before the key. Comment lines and other keys are skipped.
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::size_t pos = start + key.size();
    if (pos >= line.size() || line[pos] != '"') continue;
    std::string value;
    bool closed = false;
    for (++pos; pos < line.size(); ++pos) {
      char c = line[pos];
      // A backslash takes the next character literally, so \"Docs\" gives "Docs" with its quotes.
      // A backslash at the end of the line is kept, and the value stays unclosed.
      if (c == '\\' && pos + 1 < line.size()) {
        value.push_back(line[++pos]);
      } else if (c == '"') {
        closed = true;
        break;
      } else {
        value.push_back(c);
      }
    }
    // A line whose quote never closes is dropped, as if absent.
    if (!closed) continue;
    // "$HOME" counts only when it is followed by the end or "/". "$HOMEX/docs" falls through to
    // the absolute-path check and is dropped.
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
      if (home.empty()) continue;
      value = (home == "/" ? "" : home) + value.substr(5);
      // With home "/" and a value of exactly "$HOME", the join is empty, so it becomes "/".
      if (value.empty()) value = "/";
    } else if (value.empty() || value[0] != '/') {
      continue;
    }
    // Each usable line overwrites the result, so the last one wins.
    result = WithoutTrailingSlash(value);
  }
  return result;
}

}  // namespace

std::string GetHomeFolder() {
  if (std::string home = AbsoluteEnv("HOME"); !home.empty()) return home;
  // sysconf gives -1 when it names no limit, and then 16384 bytes are used.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  if (found->pw_dir == nullptr || found->pw_dir[0] != '/') return {};
  return WithoutTrailingSlash(found->pw_dir);
}

std::string GetAppDataFolder() {
  std::string dir = AbsoluteEnv("XDG_DATA_HOME");
  return dir.empty() ? UnderHome(".local/share") : dir;
}

std::string GetLocalAppDataFolder() {
  std::string dir = AbsoluteEnv("XDG_STATE_HOME");
  return dir.empty() ? UnderHome(".local/state") : dir;
}

std::string GetDocumentsFolder() {
  // Home is read once and passed in for "$HOME" expansion. Config is "" only when neither
  // XDG_CONFIG_HOME nor a home is known.
  std::string home = GetHomeFolder();
  std::string config = ConfigFolder();
  if (!config.empty()) {
    std::string dir = DocumentsFromUserDirs(config + "/user-dirs.dirs", home);
    if (!dir.empty()) return dir;
  }
  return UnderHome("Documents");
}

std::string GetTempFolder() {
  std::string dir = AbsoluteEnv("TMPDIR");
  return dir.empty() ? "/tmp" : dir;
}

std::string GetProgramFolder() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // readlink writes no NUL, so n is the path's length.
  if (n <= 0) return {};
  std::string path(buffer, static_cast<std::size_t>(n));
  const std::string deleted = " (deleted)";
  // The link target gains " (deleted)" when the executable has been removed. The suffix is
  // stripped so its folder is still found.
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
    path.resize(path.size() - deleted.size());
  }
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // A program directly in "/" gives "/" rather than "".
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace win
