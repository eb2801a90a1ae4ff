/*
 * Finds the per-user runtime folder, creating it when missing, and accepts it only when it is a
 * real folder owned by the effective user with no group or other permissions.
 */
#include "platform/win/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace win {

namespace {
// lstat rather than stat, so a symbolic link fails the folder check instead of being followed.
bool CheckOwnFolder(const std::string& path, std::string* error) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (error) *error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (error) *error = path + ": not a folder";
    return false;
  }
  if (st.st_uid != geteuid()) {
    if (error) *error = path + ": owned by another user";
    return false;
  }
  // For example, 0755 & 0077 is 055, so it is refused.
  if ((st.st_mode & 0077) != 0) {
    if (error) *error = path + ": mode wider than 0700";
    return false;
  }
  return true;
}

bool MakeOwnFolder(const std::string& path, std::string* error) {
  // EEXIST falls through to the check, so an existing folder made by another user is refused.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = path + ": " + std::strerror(errno);
    return false;
  }
  return CheckOwnFolder(path, error);
}
}  // namespace

std::string RuntimeDir(std::string* error) {
  std::string dir;
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg != '\0') {
    dir = std::string(xdg) + "/lumora";
  } else {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    // The uid in the name keeps users apart in a shared temp folder.
    dir = base + "/lumora-" + std::to_string(geteuid());
  }
  if (!MakeOwnFolder(dir, error)) return {};
  return dir;
}

}  // namespace win
