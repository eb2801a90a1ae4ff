/*
 * Lists the mounted file systems of removable or USB disks and watches for them coming and going.
 * The drive list is rebuilt on every call by parsing the mount table and asking sysfs about each
 * whole-file-system mount's device. The watcher thread waits on the table itself, or in tests on
 * its folder through inotify. On each wake it rebuilds the list, compares it with the last one it
 * kept and posts WM_DEVICECHANGE to the window. The test variables are read at every use.
 */
#include "platform/win/drives.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <sstream>

#include "platform/rtl/file_io.h"

namespace win {

namespace {

// An unset or empty variable falls back to the system file. The watcher uses the same test to
// decide procFile.
std::string MountInfoPath() {
  const char* v = std::getenv(kMountInfoVariable);
  return v && *v ? v : "/proc/self/mountinfo";
}

std::string SysfsRoot() {
  const char* v = std::getenv(kSysfsVariable);
  return v && *v ? v : "/sys";
}

// The kernel writes blanks, tabs, new lines and backslashes in names as "\" and three octal digits.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Only a backslash followed by three octal digits, the first one 0 to 3, is decoded, so the
    // value fits in a byte. "\134" is 1*64+3*8+4 = 92, a backslash, and "\040" is 32, a blank.
    // Anything else is copied as it stands, including a backslash too near the end.
    if (s[i] == '\\' && i + 3 < s.size()) {
      const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Each side must be 1 to 9 decimal digits, so the largest value is 999999999 and cannot overflow.
// For example "8:17" gives 8 and 17, while "x:1", ":1" and "8:" fail.
bool ParseDevice(const std::string& s, unsigned& major, unsigned& minor) {
  const size_t colon = s.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= s.size()) return false;
  auto number = [](const std::string& t, unsigned& v) {
    if (t.empty() || t.size() > 9) return false;
    v = 0;
    for (char c : t) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
  };
  return number(s.substr(0, colon), major) && number(s.substr(colon + 1), minor);
}

// Returns empty when the path is missing or cannot be resolved, and callers then treat the device
// as not removable.
std::string Canonical(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// "/media/u/IPOD//" becomes "/media/u/IPOD". "/" and "///" both end up as "/" because the last
// slash is always kept.
std::string TrimSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Reads the table afresh on each call, capped at 16 MiB; a table that cannot be read yields no
// drives. Only mounts of the whole file system (root "/") count, so bind mounts of a subfolder are
// skipped. The first such mount of a device wins, and the result keeps table order.
std::vector<std::string> ReadDrives() {
  std::string text;
  if (!rtl::ReadWholeFile(MountInfoPath(), text, 16 * 1024 * 1024)) return {};
  const std::string sysfs = SysfsRoot();
  std::vector<std::string> drives;
  std::set<std::pair<unsigned, unsigned>> seen;
  for (const TMountEntry& e : ParseMountInfo(text)) {
    if (e.Root != "/" || seen.count({e.Major, e.Minor}) != 0) continue;
    if (!IsRemovableBlockDevice(e.Major, e.Minor, sysfs)) continue;
    // Only drives enter seen. A non-removable device is tested again at each of its mounts and
    // gives the same answer.
    seen.insert({e.Major, e.Minor});
    drives.push_back(e.MountPoint);
  }
  return drives;
}

}  // namespace

std::vector<TMountEntry> ParseMountInfo(const std::string& text) {
  std::vector<TMountEntry> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::istringstream words(line);
    for (std::string w; words >> w;) f.push_back(w);
    // id, parent, major:minor, root, mount point, options, optional fields…, "-", type, source, super options
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    // Optional fields start at index 6, and the search stops at "-" or at the end of the line.
    // Example: "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw" gives dash 7, type at index
    // 8 and source at index 9. Lines without "-", or too short to hold a type and a source, are
    // dropped, which also guarantees that f[2] to f[4] exist.
    if (dash + 2 >= f.size()) continue;
    TMountEntry e;
    if (!ParseDevice(f[2], e.Major, e.Minor)) continue;
    e.Root = Unescape(f[3]);
    e.MountPoint = Unescape(f[4]);
    if (e.MountPoint.empty() || e.MountPoint[0] != '/') continue;
    e.FsType = f[dash + 1];
    e.Source = Unescape(f[dash + 2]);
    out.push_back(std::move(e));
  }
  return out;
}

bool IsRemovableBlockDevice(unsigned major, unsigned minor, const std::string& sysfsRoot) {
  // Major 0 holds the file systems without a device (tmpfs, proc, network shares …).
  if (major == 0) return false;
  // Both the root and the device link are resolved, and the device must lie strictly inside the
  // root. A missing link, or one that resolves elsewhere, gives false.
  const std::string root = Canonical(sysfsRoot);
  if (root.empty()) return false;
  const std::string device = Canonical(root + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
  if (device.size() <= root.size() || device.compare(0, root.size() + 1, root + "/") != 0) return false;
  // A "/usb" element anywhere in the resolved path is enough, whatever the removable flag says.
  if (device.find("/usb", root.size()) != std::string::npos) return true;
  struct stat st {};
  std::string disk = device;
  // A partition is judged by its disk, which is the parent folder. A link resolving to
  // .../mmcblk0/mmcblk0p1, which holds a partition file, is looked up as mmcblk0 under block/.
  if (stat((device + "/partition").c_str(), &st) == 0) disk = device.substr(0, device.rfind('/'));
  const std::string name = disk.substr(disk.rfind('/') + 1);
  std::string removable;
  if (!rtl::ReadWholeFile(root + "/block/" + name + "/removable", removable, 64)) return false;
  // Only a flag whose first character is '1' counts; a missing or empty file means not removable.
  return !removable.empty() && removable[0] == '1';
}

std::vector<std::string> GetLogicalDrives() { return ReadDrives(); }

// Both sides are trimmed, so "/media/u/IPOD/" matches "/media/u/IPOD". Empty input is rejected
// before the table is read.
bool IsLogicalDrive(const std::string& mountPoint) {
  const std::string wanted = TrimSlashes(mountPoint);
  if (wanted.empty()) return false;
  for (const std::string& d : ReadDrives()) {
    if (TrimSlashes(d) == wanted) return true;
  }
  return false;
}

TDriveChangeWatcher::TDriveChangeWatcher(HWND window) : window_(window) {
  // Without the stop descriptor no thread starts and watching_ stays false.
  stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd_ < 0) return;
  const bool procFile = std::getenv(kMountInfoVariable) == nullptr || *std::getenv(kMountInfoVariable) == '\0';
  int source = -1;
  if (procFile) {
    // The kernel marks the mount table priority-readable whenever a mount or unmount changed it.
    source = ::open(MountInfoPath().c_str(), O_RDONLY | O_CLOEXEC);
  } else {
    // A test's table is a plain file: its folder is watched for the file being written or replaced.
    const std::string path = MountInfoPath();
    const size_t slash = path.rfind('/');
    // For example, "mountinfo" is watched in "." and "/mountinfo" in "/". A rename over the file
    // shows as IN_MOVED_TO, and a write in place as IN_CLOSE_WRITE.
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    source = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (source >= 0 &&
        inotify_add_watch(source, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE) < 0) {
      ::close(source);
      source = -1;
    }
  }
  // Any failure returns before a thread exists, so the destructor skips the stop write.
  if (source < 0) return;
  watching_ = true;
  // The list as it stands now is read here, so that a change right after construction is seen as one.
  std::vector<std::string> initial = ReadDrives();
  // known_ is set on the new thread, and from then on only that thread touches it. The thread owns
  // source and closes it when Run returns.
  thread_ = std::thread([this, source, procFile, initial = std::move(initial)]() mutable {
    known_ = std::move(initial);
    Run(source, procFile);
    ::close(source);
  });
}

TDriveChangeWatcher::~TDriveChangeWatcher() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    (void)!::write(stopFd_, &one, sizeof one);
    thread_.join();
  }
  if (stopFd_ >= 0) ::close(stopFd_);
}

void TDriveChangeWatcher::Run(int source, bool procFile) {
  for (;;) {
    pollfd p[2] = {{stopFd_, POLLIN, 0}, {source, static_cast<short>(procFile ? POLLPRI : POLLIN), 0}};
    // Waits with no timeout. Interrupted polls are retried, and any other poll error ends the
    // thread without a message.
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop check comes first, so a stop that coincides with a change ends the thread without
    // posting.
    if (p[0].revents != 0) return;
    if (p[1].revents == 0) continue;
    if (!procFile) {
      char buf[4096];
      // Drains the non-blocking inotify queue so the next poll waits for new events. The events
      // are not inspected, so any change in the folder triggers a re-read.
      while (::read(source, buf, sizeof buf) > 0) {
      }
    }
    std::vector<std::string> now = ReadDrives();
    bool removed = false, arrived = false;
    // Drives are compared by mount point, so a re-read that finds the same list posts nothing.
    // Each wake posts at most one removal and one arrival, however many drives changed, and the
    // removal goes first.
    for (const std::string& d : known_) removed |= std::find(now.begin(), now.end(), d) == now.end();
    for (const std::string& d : now) arrived |= std::find(known_.begin(), known_.end(), d) == known_.end();
    known_ = std::move(now);
    if (removed) PostMessage(window_, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0);
    if (arrived) PostMessage(window_, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
  }
}

}  // namespace win
