/*
 * Tests the Windows-formatted iPod checks against fake drives built as folders under a scratch
 * folder. Each drive's mount point goes through iPodDriveFromMountPoint before it is checked. The
 * tests cover finding Photos/Photo Database in any letter case, and only as a regular file inside
 * a Photos folder. They also cover the single trailing "/" of a drive name, DCIM counting only as
 * a folder, and the scan ending at the first iPod or as soon as keepGoing answers false.
 */
#include "mainwindow/ipod_drive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/support/temp_dir.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

class iPodDrives : public ::testing::Test {
 protected:
  void SetUp() override { Dir = Scratch.Path(); }
  // A mounted drive holding the given files (folders made as needed).
  std::string Drive(const std::string& name, const std::vector<std::string>& files,
                    const std::vector<std::string>& folders = {}) {
    // The mount point comes back without a trailing "/", so the cases join names to it only after
    // iPodDriveFromMountPoint.
    const fs::path root = Dir / name;
    fs::create_directories(root);
    for (const auto& f : folders) fs::create_directories(root / f);
    for (const auto& f : files) {
      fs::create_directories((root / f).parent_path());
      std::ofstream(root / f) << "db";
    }
    return root.string();
  }
  testsupport::TempDir Scratch{"lumora-ipod"};
  fs::path Dir;
};

TEST_F(iPodDrives, ThePhotoDatabaseIsFoundInAnyLetterCase) {
  struct Case {
    const char* Name;
    std::vector<std::string> Files, Folders;
    const char* Database;  // relative to the drive; empty: not an iPod
  };
  const Case cases[] = {
      {"as written", {"Photos/Photo Database"}, {}, "Photos/Photo Database"},
      {"upper case", {"PHOTOS/PHOTO DATABASE"}, {}, "PHOTOS/PHOTO DATABASE"},
      {"mixed case", {"photos/photo database", "photos/Thumbs/F1062_1.ithmb"}, {}, "photos/photo database"},
      {"no database", {"Photos/Thumbs/F1062_1.ithmb"}, {}, ""},
      {"database is a folder", {}, {"Photos/Photo Database"}, ""},
      {"Photos is a file", {"Photos"}, {}, ""},
      {"database elsewhere", {"iPod_Control/Photo Database"}, {}, ""},
      {"empty drive", {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string mount = Drive(c.Name, c.Files, c.Folders);
    const std::string drive = iPodDriveFromMountPoint(mount);
    // A worked case: "as written" expects the drive ".../as written/" followed by "Photos/Photo
    // Database"; an empty Database expects "" and no iPod.
    const std::string expected = *c.Database ? drive + c.Database : "";
    EXPECT_EQ(WindowsiPodPhotoDatabase(drive), expected);
    EXPECT_EQ(IsWindowsiPodDrive(drive), *c.Database != '\0');
  }
  EXPECT_EQ(WindowsiPodPhotoDatabase(""), "");
}

TEST_F(iPodDrives, DriveNamesAndCameraRoll) {
  EXPECT_EQ(iPodDriveFromMountPoint("/media/u/IPOD"), "/media/u/IPOD/");
  // Several trailing slashes collapse to the one "/" that names are joined to.
  EXPECT_EQ(iPodDriveFromMountPoint("/media/u/IPOD//"), "/media/u/IPOD/");
  const std::string withRoll = iPodDriveFromMountPoint(Drive("roll", {"Photos/Photo Database"}, {"dcim/100APPLE"}));
  EXPECT_EQ(WindowsiPodCameraRollFolder(withRoll), withRoll + "dcim");
  const std::string noRoll = iPodDriveFromMountPoint(Drive("noroll", {"Photos/Photo Database", "DCIM"}));
  EXPECT_EQ(WindowsiPodCameraRollFolder(noRoll), "");  // a file, not a folder
}

TEST_F(iPodDrives, ScanTakesTheFirstiPodAndCanBeStopped) {
  const std::string stick = Drive("stick", {"Photos/holiday.jpg"});
  const std::string e = Drive("e", {"Photos/Photo Database"});
  const std::string g = Drive("g", {"PHOTOS/Photo Database"});

  int asked = 0;
  // keepGoing always answers true here, so it is asked once for stick and once for e, which ends
  // the scan; g, an iPod too, is never asked about.
  const TiPodDriveScan both = ScanForWindowsiPod({stick, e, g}, [&] { return ++asked > 0; });
  EXPECT_EQ(both.Drive, e + "/");
  EXPECT_FALSE(both.Stopped);
  EXPECT_EQ(asked, 2);  // once before each drive looked at

  // asked falls from 2 to 1, so the first answer is already false and the scan stops before any
  // drive.
  const TiPodDriveScan stopped = ScanForWindowsiPod({stick, e, g}, [&asked] { return --asked > 1; });
  EXPECT_EQ(stopped.Drive, "");
  EXPECT_TRUE(stopped.Stopped);

  // Without keepGoing the scan looks at every drive; a missing folder is simply no iPod, and that
  // is not a stop.
  const TiPodDriveScan none = ScanForWindowsiPod({stick, (Dir / "missing").string()});
  EXPECT_EQ(none.Drive, "");
  EXPECT_FALSE(none.Stopped);
}

}  // namespace
}  // namespace lumora
