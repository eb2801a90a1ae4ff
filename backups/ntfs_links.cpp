/*
 * Maps the folder-link calls onto POSIX symbolic links: a junction and a plain link both become
 * symlink calls, and reading a target goes through lstat and readlink. Link paths lose trailing
 * slashes first, because a trailing "/" makes the system resolve through the link instead of
 * naming it.
 */
#include "backups/ntfs_links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace lumora {

namespace {

// Strips every trailing "/" but keeps a lone root: "a/b//" gives "a/b", "/" stays "/".
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

void InitializeNtfsLinks() {}

bool NtfsHasSymlinkPrivilege() { return true; }

// The flags are ignored; a symbolic link here needs no file-or-folder distinction.
bool NtfsCreateSymbolicLink(const std::string& Target, const std::string& Link, unsigned) {
  return ::symlink(Target.c_str(), WithoutTrailingSlash(Link).c_str()) == 0;
}

bool NtfsCreateJunction(const std::string& Target, const std::string& Junction) {
  return NtfsCreateSymbolicLink(Target, Junction, 1);
}

bool NtfsCreateLink(const std::string& Target, const std::string& Link) {
  const std::string link = WithoutTrailingSlash(Link);
  std::string full = Target;
  // A relative Target is joined to Link's folder: Link "x/y/l" with Target "t" gives "x/y/t"; Link
  // "l" gives "./t".
  if (full.empty() || full.front() != '/') {
    const size_t slash = link.find_last_of('/');
    full = (slash == std::string::npos ? std::string(".") : link.substr(0, slash)) + "/" + Target;
  }
  struct stat st;
  // stat follows links, so a missing target, or one behind a broken link, makes this fail before
  // anything is created.
  if (::stat(full.c_str(), &st) != 0) return false;
  return NtfsCreateSymbolicLink(WithoutTrailingSlash(full), link, S_ISDIR(st.st_mode) ? 1 : 0);
}

bool NtfsReadLinkTarget(const std::string& FileName, std::string& Target) {
  Target.clear();
  const std::string path = WithoutTrailingSlash(FileName);
  struct stat st;
  // The trailing slash is stripped first, or lstat would follow the link and never report it as
  // one.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  std::vector<char> buffer(4096);
  const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
  // A result that fills the whole buffer may be cut short, so it is refused like an empty one.
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return false;
  Target.assign(buffer.data(), static_cast<size_t>(n));
  return true;
}

}  // namespace lumora
