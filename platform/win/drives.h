#pragma once
// Logical drives and their arrival and removal.
//
// A logical drive is a mounted file system of a removable disk or a disk on USB (a memory stick, a camera, an
// iPod), named by its mount point. The list is read from the mount table (/proc/self/mountinfo) in the order
// of mounting; each device counts once, by its first mount of the whole file system. Whether the device is
// removable comes from sysfs: the disk's "removable" flag, or a device path that runs through a USB bus.
//
// For tests only, two environment variables stand in for the system's files:
//   LUMORA_MOUNTINFO  a file in mountinfo format read instead of /proc/self/mountinfo; changing it (written in
//                     place or replaced by a rename) fires arrival and removal like a real mount or unmount.
//   LUMORA_SYSFS      a folder read instead of /sys (dev/block/<major>:<minor> links, block/<disk>/removable).
#include <string>
#include <thread>
#include <vector>

#include "platform/win/messages.h"

namespace win {

// WM_DEVICECHANGE's wParam for a device that arrived and one that was removed.
constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;

inline constexpr const char* kMountInfoVariable = "LUMORA_MOUNTINFO";
inline constexpr const char* kSysfsVariable = "LUMORA_SYSFS";

// One line of the mount table.
struct TMountEntry {
  unsigned Major = 0;
  unsigned Minor = 0;
  std::string Root;        // the folder of the file system that is mounted ("/" for all of it)
  std::string MountPoint;  // unescaped
  std::string FsType;
  std::string Source;
};

// Parses mountinfo text; malformed lines are skipped.
std::vector<TMountEntry> ParseMountInfo(const std::string& text);

// Whether the block device is a removable disk, a partition of one, or sits on a USB bus (sysfs root given).
bool IsRemovableBlockDevice(unsigned major, unsigned minor, const std::string& sysfsRoot);

// The mount points of the logical drives in the order they were mounted.
std::vector<std::string> GetLogicalDrives();
// Whether the path (with or without a trailing "/") is the mount point of a logical drive now.
bool IsLogicalDrive(const std::string& mountPoint);

// Watches the mount table on a thread of its own and posts WM_DEVICECHANGE to the window when logical drives
// come (DBT_DEVICEARRIVAL) or go (DBT_DEVICEREMOVECOMPLETE); lParam is 0. One change of the table that brings
// and takes drives posts the removal first. The window's own thread receives the messages in its message loop
// or message pump, as any posted message.
class TDriveChangeWatcher {
 public:
  explicit TDriveChangeWatcher(HWND window);
  // Stops the thread and waits for it.
  ~TDriveChangeWatcher();
  TDriveChangeWatcher(const TDriveChangeWatcher&) = delete;
  TDriveChangeWatcher& operator=(const TDriveChangeWatcher&) = delete;

  // False when the mount table could not be watched (then no message ever comes).
  bool Watching() const { return watching_; }

 private:
  void Run(int source, bool procFile);

  HWND window_;
  int stopFd_ = -1;
  bool watching_ = false;
  std::vector<std::string> known_;  // the drives as last seen; the thread's own
  std::thread thread_;
};

}  // namespace win
