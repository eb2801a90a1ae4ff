/*
 * Parses drive texts made of a prefix and a number, reads drive map text, and numbers the disks
 * found in a block folder. A drive number is a disk's index among the folder's entries sorted by
 * name, with loop, ram and zram devices left out. DriveCandidates turns that number into the
 * disk's /dev path followed by its partitions' paths in partition-number order.
 */
#include "platform/programs/archive_tool/drive_map.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/programs/archive_tool/archive_tool_protocol.h"
#include "platform/rtl/file_io.h"

namespace archive_tool {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// ASCII-only case folding, so PhysicalDrive and physicaldrive both match.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// A decimal number of 1 to maxDigits digits and nothing else; -1 otherwise.
long Decimal(std::string_view s, size_t maxDigits) {
  // The digit limit keeps the value small enough for long: 3 digits give at most 999, 9 digits at
  // most 999,999,999.
  if (s.empty() || s.size() > maxDigits) return -1;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Names come in readdir order, which callers sort; a folder that cannot be opened gives an empty
// list.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

}  // namespace

int ParseDriveText(std::string_view text) {
  const std::string_view prefix = kDrivePrefix;
  // After the prefix come 1 to 3 digits with a value of 0 to 255: 25 passes, while 256 and +1
  // fail.
  if (!StartsWithNoCase(text, prefix)) return -1;
  const long n = Decimal(text.substr(prefix.size()), 3);
  return n >= 0 && n <= 255 ? static_cast<int>(n) : -1;
}

bool ParseDriveMap(std::string_view text, TDriveMap* map, std::string* error) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // Only the first space splits a line, so "0 /tmp/a b.img" maps drive 0 to /tmp/a b.img.
    const size_t space = line.find(' ');
    const std::string_view head = line.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    const long drive = Decimal(head, 3);
    if (head == "probe-timeout-ms" && Decimal(rest, 7) >= 0) {
      map->probeTimeoutMs = static_cast<int>(Decimal(rest, 7));
    } else if (drive >= 0 && drive <= 255 && !rest.empty()) {
      // A drive may appear on several lines, and each line appends one more path.
      map->drives[static_cast<int>(drive)].emplace_back(rest);
    } else {
      // The offending line becomes the error; entries from earlier lines stay in the map.
      if (error) *error = std::string(line);
      return false;
    }
  }
  return true;
}

std::vector<std::string> WholeDisks(const std::string& sysBlock) {
  std::vector<std::string> disks;
  for (const std::string& name : Entries(sysBlock)) {
    if (StartsWith(name, "loop") || StartsWith(name, "ram") || StartsWith(name, "zram")) continue;
    disks.push_back(name);
  }
  std::sort(disks.begin(), disks.end());
  return disks;
}

// Subfolders whose partition file holds a decimal number are partitions. They are sorted by that
// number, so sdb2 comes before sdb10, and entries without the file, such as queue, are skipped.
std::vector<std::string> PartitionsOf(const std::string& sysBlock, const std::string& disk) {
  std::vector<std::pair<long, std::string>> parts;
  const std::string folder = sysBlock + "/" + disk;
  for (const std::string& name : Entries(folder)) {
    std::string number;
    if (!rtl::ReadWholeFile(folder + "/" + name + "/partition", number, 4096)) continue;
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    const long n = Decimal(number, 9);
    if (n >= 0) parts.emplace_back(n, name);
  }
  std::sort(parts.begin(), parts.end());
  std::vector<std::string> names;
  for (auto& p : parts) names.push_back(std::move(p.second));
  return names;
}

std::vector<std::string> DriveCandidates(const std::string& sysBlock, int drive) {
  const std::vector<std::string> disks = WholeDisks(sysBlock);
  // A drive number below zero or past the disks found gives no candidates.
  if (drive < 0 || static_cast<size_t>(drive) >= disks.size()) return {};
  std::vector<std::string> paths{"/dev/" + disks[static_cast<size_t>(drive)]};
  for (const std::string& part : PartitionsOf(sysBlock, disks[static_cast<size_t>(drive)])) {
    paths.push_back("/dev/" + part);
  }
  return paths;
}

}  // namespace archive_tool
