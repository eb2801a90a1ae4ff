/*
 * Finds iTunes photo caches two ways. FindCacheFolderForOpen tries three fixed candidates under a
 * chosen folder through ResolveUnderRoot and cuts a found file path back to its folder.
 * SearchPhotoCaches walks a tree depth first with an explicit stack of TFolderFrame entries
 * instead of recursion: ListFolder opens each folder, records its device and inode in the shared
 * visited set and returns its sorted names, and the loop lstats each name, enters subfolders and
 * reports a folder the first time it holds a regular file with the database name.
 */
#include "mainwindow/cache_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "catalogue/source_path.h"

namespace lumora {

namespace {

// An empty string becomes "/"; a path already ending in "/" is left as is, so joining it with a
// name gives one separator.
std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

struct TFolderFrame {
  std::string path;  // ends with "/"
  std::vector<std::string> names;
  // Index of the next name to look at; the frame is popped once this reaches names.size().
  size_t next = 0;
};

// The names in the folder (without "." and ".."), sorted; false when it cannot be listed or was walked
// already (its device and inode are in visited).
bool ListFolder(const std::string& path, bool followLink, std::set<std::pair<dev_t, ino_t>>& visited,
                std::vector<std::string>& names, bool& unreadable) {
  unreadable = false;
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    unreadable = true;
    return false;
  }
  struct stat st {};
  // A folder already in visited, whether walked before or listed in skip, gives false with
  // unreadable left false, so it is neither walked nor counted.
  if (::fstat(fd, &st) != 0 || !visited.insert({st.st_dev, st.st_ino}).second) {
    ::close(fd);
    return false;
  }
  // On success fdopendir takes over fd and closedir closes it, so only the failure path closes fd
  // itself.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    unreadable = true;
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return true;
}

}  // namespace

std::string FindCacheFolderForOpen(const std::string& folder) {
  const std::string base = WithSlash(folder);
  for (const std::vector<std::string>& sub :
       {std::vector<std::string>{}, std::vector<std::string>{"iPod Photo Cache"}, std::vector<std::string>{"Photos"}}) {
    std::vector<std::string> names = sub;
    names.push_back(kPhotoDatabaseFileName);
    const std::string file = ResolveUnderRoot(base, names);
    if (!file.empty()) return file.substr(0, file.find_last_of('/') + 1);
  }
  return {};
}

TCacheSearchResult SearchPhotoCaches(const std::string& root, const TCacheSearchKeepGoing& keepGoing,
                                     const TCacheFound& found, const std::vector<std::string>& skip) {
  TCacheSearchResult result;
  std::set<std::pair<dev_t, ino_t>> visited;
  // A folder to leave out counts as walked already.
  for (const std::string& folder : skip) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) visited.insert({st.st_dev, st.st_ino});
  }
  std::unordered_set<std::string> reported;
  std::vector<TFolderFrame> stack;

  auto keepOn = [&]() {
    // stopped latches: after one refusal keepOn returns false without calling the callback again.
    if (keepGoing && !keepGoing()) result.stopped = true;
    return !result.stopped;
  };
  auto enter = [&](const std::string& path, bool followLink) {
    if (!keepOn()) return;
    TFolderFrame frame{WithSlash(path), {}, 0};
    bool unreadable = false;
    if (ListFolder(frame.path, followLink, visited, frame.names, unreadable)) {
      stack.push_back(std::move(frame));
    } else if (unreadable) {
      ++result.unreadable;
    }
  };

  enter(root, true);
  while (!stack.empty() && !result.stopped) {
    TFolderFrame& frame = stack.back();
    if (frame.next >= frame.names.size()) {
      stack.pop_back();
      continue;
    }
    // At names 256, 512 and so on the callback is asked again, so a folder of many files still
    // lets the form respond; index 0 is skipped because enter has just asked.
    if (frame.next > 0 && frame.next % 256 == 0 && !keepOn()) break;
    const std::string name = frame.names[frame.next++];
    const std::string path = frame.path + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      enter(path, false);  // frame may be gone after this: the stack can grow
    } else if (S_ISREG(st.st_mode) && name == kPhotoDatabaseFileName) {
      if (reported.insert(frame.path).second) {
        ++result.found;
        if (found) found(frame.path);
      }
    }
  }
  return result;
}

}  // namespace lumora
