/*
 * Turns a path stored in a catalogue into a file under a chosen root. SplitStoredPath breaks the
 * path into names and rejects parent steps, colon-bearing first names and empty results.
 * StoredFileName keeps only the last name. ResolveUnderRoot walks the names on disk, falling back
 * to a case-insensitive match, and accepts the result only if its real path lies inside the real
 * root.
 */
#include "catalogue/source_path.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform/rtl/sys_utils.h"

namespace lumora {

namespace fs = std::filesystem;

namespace {

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  // Returns an empty string when realpath fails, for example on a path that does not exist.
  if (::realpath(path.c_str(), buffer) == nullptr) return {};
  return buffer;
}

}  // namespace

bool SplitStoredPath(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  std::string current;
  auto flush = [&]() -> bool {
    // A ".." anywhere rejects the whole path instead of stepping out of it; "." and the empty
    // names from doubled separators are dropped.
    if (current == "..") return false;
    if (!current.empty() && current != ".") names.push_back(current);
    current.clear();
    return true;
  };
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!flush()) return false;
    } else {
      current += c;
    }
  }
  if (!flush()) return false;
  // A colon in the first name, as in "C:", rejects the whole path.
  if (!names.empty() && names.front().find(':') != std::string::npos) return false;
  for (const std::string& name : names) {
    if (name.find('\0') != std::string::npos) return false;
  }
  return !names.empty();
}

std::string StoredFileName(const std::string& path) {
  const size_t cut = path.find_last_of("\\/:");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  // Example: "a\\b:c" cuts after the last ':' and yields "c".
  if (name == "." || name == ".." || name.find('\0') != std::string::npos) return {};
  return name;
}

std::string ResolveUnderRoot(const std::string& root, const std::vector<std::string>& names) {
  if (root.empty()) return {};
  std::string current = root;
  if (current.back() != '/') current += '/';
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    std::string candidate = current + name;
    struct stat st {};
    // lstat counts a link as present without following it. Only when the exact name is missing is
    // the directory scanned for a case-insensitive match, and the first match wins.
    if (lstat(candidate.c_str(), &st) != 0) {
      candidate.clear();
      std::error_code ec;
      for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (rtl::AnsiSameText(entry, name)) {
          candidate = current + entry;
          break;
        }
      }
      if (candidate.empty()) return {};
    }
    current = candidate;
    if (i + 1 < names.size()) current += '/';
  }
  // A link may lead anywhere: what the names reach must lie inside the root once every link is followed.
  const std::string realRoot = RealPath(root);
  const std::string real = RealPath(current);
  if (realRoot.empty() || real.empty()) return {};
  // The trailing slash stops a sibling such as /data2 from passing as inside /data. A result equal
  // to the root itself also fails, because it lacks that slash.
  const std::string inside = realRoot == "/" ? realRoot : realRoot + "/";
  if (real.compare(0, inside.size(), inside) != 0) return {};
  return real;
}

}  // namespace lumora
