/*
 * Reports a version only for an executable regular file whose path, after realpath resolves links,
 * lies inside the resolved program folder. Such a file gets the four version numbers fixed at
 * build time. Any other file, and any lookup that fails, gets false with all four numbers at 0.
 */
#include "platform/win/file_version.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "platform/win/special_folders.h"

#ifndef LUMORA_VERSION_MAJOR
#error "LUMORA_VERSION_MAJOR and the other version numbers come from the build"
#endif

namespace win {

bool GetFileVersionNumbers(const std::string& fileName, unsigned& major, unsigned& minor, unsigned& release,
                           unsigned& build) {
  // Zeroing first means every false return below leaves all four numbers at 0.
  major = minor = release = build = 0;
  char resolved[PATH_MAX];
  if (fileName.empty() || realpath(fileName.c_str(), resolved) == nullptr) return false;
  struct stat st {};
  if (stat(resolved, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0) return false;
  std::string folder = GetProgramFolder();
  if (folder.empty()) return false;
  char folderResolved[PATH_MAX];
  if (realpath(folder.c_str(), folderResolved) == nullptr) return false;
  std::string base = folderResolved;
  // The slash keeps a sibling such as /opt/app2 from matching the folder /opt/app; the root folder
  // already ends in one.
  if (base != "/") base += "/";
  if (std::string(resolved).compare(0, base.size(), base) != 0) return false;
  major = LUMORA_VERSION_MAJOR;
  minor = LUMORA_VERSION_MINOR;
  release = LUMORA_VERSION_PATCH;
  build = LUMORA_VERSION_TWEAK;
  return true;
}

}  // namespace win
