#pragma once
// The test that tells a Windows-formatted iPod among the logical drives: a folder "Photos" holding a file
// "Photo Database". An iPod's FAT file system keeps its names but ignores letter case, and mounted here it no
// longer does, so every name is matched without regard to case.
//
// A drive is named by its mount point followed by "/" (where Windows writes "x:\"), so that names join to it.
#include <functional>
#include <string>
#include <vector>

namespace lumora {

// The drive as the iPod's files are joined to it: the mount point with one trailing "/".
std::string iPodDriveFromMountPoint(const std::string& mountPoint);

// The drive's photo database when Photos is a folder and Photo Database in it a regular file (names in any
// case); empty otherwise.
std::string WindowsiPodPhotoDatabase(const std::string& drive);
bool IsWindowsiPodDrive(const std::string& drive);
// The drive's DCIM folder (name in any case); empty when it has none.
std::string WindowsiPodCameraRollFolder(const std::string& drive);

struct TiPodDriveScan {
  std::string Drive;     // the first iPod found, as iPodDriveFromMountPoint gives it; empty when none
  bool Stopped = false;  // the scan was told to stop before it found one
};

// Tests the drives (mount points) in their order and ends at the first iPod. keepGoing runs before each drive
// (the window processes its pending messages there); when it answers false, the scan stops.
TiPodDriveScan ScanForWindowsiPod(const std::vector<std::string>& mountPoints,
                                  const std::function<bool()>& keepGoing = {});

}  // namespace lumora
