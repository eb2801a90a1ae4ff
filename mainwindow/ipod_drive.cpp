/*
 * Recognises a Windows-formatted iPod among mounted volumes. A drive counts when it has a "Photos"
 * folder holding a regular file named "Photo Database". ScanForWindowsiPod normalises each mount
 * point, returns the first drive that matches, and checks keepGoing before each one.
 */
#include "mainwindow/ipod_drive.h"

#include <sys/stat.h>

#include "catalogue/source_path.h"

namespace lumora {

namespace {

bool Is(const std::string& path, mode_t kind) {
  struct stat st {};
  // An empty path is never a match; stat follows symlinks, so a link to a folder counts as a
  // folder.
  return !path.empty() && stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

}  // namespace

std::string iPodDriveFromMountPoint(const std::string& mountPoint) {
  // Trailing slashes are trimmed before one is added, e.g. "/media/IPOD//" gives "/media/IPOD/"
  // and "" gives "/".
  std::string d = mountPoint;
  while (!d.empty() && d.back() == '/') d.pop_back();
  return d + "/";
}

std::string WindowsiPodPhotoDatabase(const std::string& drive) {
  if (drive.empty()) return {};
  const std::string photos = ResolveUnderRoot(drive, {"Photos"});
  if (!Is(photos, S_IFDIR)) return {};
  const std::string database = ResolveUnderRoot(photos, {"Photo Database"});
  return Is(database, S_IFREG) ? database : std::string();
}

bool IsWindowsiPodDrive(const std::string& drive) { return !WindowsiPodPhotoDatabase(drive).empty(); }

std::string WindowsiPodCameraRollFolder(const std::string& drive) {
  if (drive.empty()) return {};
  const std::string dcim = ResolveUnderRoot(drive, {"DCIM"});
  return Is(dcim, S_IFDIR) ? dcim : std::string();
}

TiPodDriveScan ScanForWindowsiPod(const std::vector<std::string>& mountPoints, const std::function<bool()>& keepGoing) {
  TiPodDriveScan scan;
  for (const std::string& mountPoint : mountPoints) {
    // A null callback never stops the scan; a false answer sets Stopped and leaves Drive empty.
    if (keepGoing && !keepGoing()) {
      scan.Stopped = true;
      break;
    }
    const std::string drive = iPodDriveFromMountPoint(mountPoint);
    if (IsWindowsiPodDrive(drive)) {
      scan.Drive = drive;
      break;
    }
  }
  return scan;
}

}  // namespace lumora
