#pragma once
// Finding iTunes photo caches ("iPod Photo Cache" folders holding a "Photo Database" file): the folder
// that "Open" takes for a chosen folder, and the walk of "Search" through a chosen folder tree.
// Toolkit-free; the form pumps its messages in the walk's keep-going callback.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lumora {

inline constexpr const char* kPhotoDatabaseFileName = "Photo Database";

// "Open": the first of folder, folder + "iPod Photo Cache/" and folder + "Photos/" that holds an entry
// named "Photo Database", with "/" at its end; empty when none does. folder may end with "/" or not.
std::string FindCacheFolderForOpen(const std::string& folder);

struct TCacheSearchResult {
  int64_t found = 0;       // cache folders reported
  int64_t unreadable = 0;  // folders that could not be listed (skipped)
  bool stopped = false;    // the keep-going callback said stop
};

// Called before each folder is listed and every 256 entries within a folder: false stops the walk at once.
using TCacheSearchKeepGoing = std::function<bool()>;
// Called with each cache folder found (ending with "/").
using TCacheFound = std::function<void(const std::string& folder)>;

// Walks the tree under root (the chosen folder itself is taken as given, a link included) and reports every
// folder that holds a regular file named exactly "Photo Database". Entries are looked at with lstat: a
// symbolic link is never followed, and a folder already walked (same device and inode, as behind a bind
// mount) is not walked again, so loops end. Each folder is reported once. Entries of a folder are visited in byte order
// of their names. The folders in skip (by device and inode, whatever path leads there) are not walked: Lumora's own
// data folder holds copies of photo databases that are no iTunes cache.
TCacheSearchResult SearchPhotoCaches(const std::string& root, const TCacheSearchKeepGoing& keepGoing,
                                     const TCacheFound& found, const std::vector<std::string>& skip = {});

}  // namespace lumora
