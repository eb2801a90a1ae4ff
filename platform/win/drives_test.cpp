#include "platform/win/drives.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/rtl/file_io.h"
#include "testing/support/runtime_environment.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace win {
namespace {

namespace fs = std::filesystem;

// Windows need a runtime folder of the test's own.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(
    new testsupport::RuntimeFoldersEnvironment(testsupport::RuntimeFolders::kRuntime, "lumora-drivetest"));

TEST(MountInfo, ParsesFieldsOptionalTagsAndEscapes) {
  const std::string text =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
      "41 22 8:17 / /media/u/SD\\040Card rw,nosuid shared:30 master:2 - vfat /dev/sdb1 rw\n"
      "42 22 8:17 /DCIM /mnt/a\\134b\\011c rw - vfat /dev/sdb1 rw\n"
      "43 22 0:25 / /tmp rw - tmpfs tmpfs rw\n"
      "\n"
      "bad line\n"
      "44 22 x:1 / /mnt/x rw - vfat /dev/sdc1 rw\n"     // not a device number
      "45 22 8:33 / relative rw - vfat /dev/sdc1 rw\n"  // not an absolute mount point
      "46 22 8:33 / /mnt/short rw - vfat\n"             // no source
      "47 22 8:33 / /mnt/nodash rw shared:3 vfat /dev/x rw\n";
  const std::vector<TMountEntry> e = ParseMountInfo(text);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].MountPoint, "/");
  EXPECT_EQ(e[0].FsType, "ext4");
  EXPECT_EQ(e[1].Major, 8u);
  EXPECT_EQ(e[1].Minor, 17u);
  EXPECT_EQ(e[1].MountPoint, "/media/u/SD Card");
  EXPECT_EQ(e[1].Source, "/dev/sdb1");
  EXPECT_EQ(e[2].Root, "/DCIM");
  EXPECT_EQ(e[2].MountPoint, "/mnt/a\\b\tc");
  EXPECT_EQ(e[3].Major, 0u);
  EXPECT_EQ(e[3].FsType, "tmpfs");
}

// A sysfs tree of our own with a SATA disk, a USB stick, an SD card in a reader that flags it removable, a loop
// device and a USB disk that is not flagged removable.
class DrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys = Dir / "sys";
    AddDisk("pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0", "sda", 8, 0, false);
    AddDisk("pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0", "sdb", 8, 16, false);
    AddDisk("pci0000:00/0000:00:1c.0/mmc0/mmc0:0001", "mmcblk0", 179, 0, true, "p");
    AddDisk("virtual", "loop0", 7, 0, false);
    MountInfo = Dir / "mnt" / "mountinfo";
    fs::create_directories(MountInfo.parent_path());
    Table.emplace(kMountInfoVariable, MountInfo.string());
    Sysfs.emplace(kSysfsVariable, Sys.string());
  }
  void TearDown() override {
    Table.reset();
    Sysfs.reset();
  }

  // One disk with a first partition (unless it is a loop device), linked from dev/block and block/.
  void AddDisk(const std::string& parent, const std::string& name, int major, int minor, bool removable,
               const std::string& partSep = "") {
    const fs::path disk = Sys / "devices" / parent / "block" / name;
    fs::create_directories(disk);
    std::ofstream(disk / "removable") << (removable ? "1\n" : "0\n");
    fs::create_directories(Sys / "block");
    fs::create_directories(Sys / "dev" / "block");
    fs::create_symlink(disk, Sys / "block" / name);
    fs::create_symlink(disk, Sys / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor)));
    if (name.rfind("loop", 0) == 0) return;
    const fs::path part = disk / (name + partSep + "1");
    fs::create_directories(part);
    std::ofstream(part / "partition") << "1\n";
    fs::create_symlink(part, Sys / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor + 1)));
  }

  // Replaces the table the way a changing mount table looks: whole, at once.
  void WriteTable(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    ASSERT_TRUE(rtl::ReplaceFileAtomically(MountInfo.string(), text));
  }

  const testsupport::TempDir Tmp{"lumora-drives"};
  const fs::path Dir = Tmp.Path();
  fs::path Sys, MountInfo;
  std::optional<testsupport::ScopedEnv> Table, Sysfs;
};

const std::string kRoot = "22 1 8:1 / / rw shared:1 - ext4 /dev/sda1 rw";
const std::string kTmp = "30 22 0:25 / /tmp rw shared:5 - tmpfs tmpfs rw";
const std::string kStick = "41 22 8:17 / /media/u/IPOD rw,nosuid shared:30 - vfat /dev/sdb1 rw";
const std::string kStickBind = "42 22 8:17 /DCIM /mnt/bind rw - vfat /dev/sdb1 rw";
const std::string kStickAgain = "44 22 8:17 / /mnt/again rw - vfat /dev/sdb1 rw";
const std::string kCard = "43 22 179:1 / /media/u/SD\\040Card rw - exfat /dev/mmcblk0p1 rw";
const std::string kImage = "45 22 7:0 / /mnt/image ro - squashfs /dev/loop0 ro";

TEST_F(DrivesTest, RemovableAndUsbFileSystemsInMountOrder) {
  WriteTable({kRoot, kTmp, kStickBind, kCard, kImage, kStick, kStickAgain});
  EXPECT_EQ(GetLogicalDrives(), (std::vector<std::string>{"/media/u/SD Card", "/media/u/IPOD"}));
  EXPECT_TRUE(IsLogicalDrive("/media/u/IPOD/"));
  EXPECT_TRUE(IsLogicalDrive("/media/u/SD Card"));
  EXPECT_FALSE(IsLogicalDrive("/"));
  EXPECT_FALSE(IsLogicalDrive("/mnt/again"));
  EXPECT_FALSE(IsLogicalDrive("/mnt/image"));
  EXPECT_FALSE(IsLogicalDrive(""));

  struct Case {
    unsigned major, minor;
    bool removable;
  };
  for (const Case& c : {Case{8, 0, false}, Case{8, 1, false}, Case{8, 16, true}, Case{8, 17, true}, Case{179, 0, true},
                        Case{179, 1, true}, Case{7, 0, false}, Case{0, 25, false}, Case{9, 9, false}}) {
    EXPECT_EQ(IsRemovableBlockDevice(c.major, c.minor, Sys.string()), c.removable) << c.major << ":" << c.minor;
  }
}

TEST_F(DrivesTest, NoTableNoDrives) {
  EXPECT_TRUE(GetLogicalDrives().empty());
  EXPECT_FALSE(IsLogicalDrive("/media/u/IPOD"));
}

// Collects the WM_DEVICECHANGE notices that reach a window of this thread.
class NoticeWindow {
 public:
  NoticeWindow() {
    static int counter = 0;
    className_ = "DriveNotices" + std::to_string(++counter);
    RegisterClass({className_, [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                     if (m == WM_DEVICECHANGE) {
                       notices_.push_back(w);
                       EXPECT_EQ(l, 0);
                       return 0;
                     }
                     return DefWindowProc(h, m, w, l);
                   }});
    hwnd_ = CreateWindow(className_, "notices");
  }
  ~NoticeWindow() {
    DestroyWindow(hwnd_);
    UnregisterClass(className_);
  }
  HWND Handle() const { return hwnd_; }

  // Delivers what arrives within the time and hands it out.
  std::vector<WPARAM> Take(size_t expected, int ms = 5000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (notices_.size() < expected && std::chrono::steady_clock::now() < until) {
      ProcessPendingMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A little longer, so that a notice too many shows.
    for (int i = 0; i < 20; ++i) {
      ProcessPendingMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<WPARAM> out;
    out.swap(notices_);
    return out;
  }

 private:
  std::string className_;
  HWND hwnd_ = 0;
  std::vector<WPARAM> notices_;
};

TEST_F(DrivesTest, ChangesOfTheTableReachTheWindowOnItsThread) {
  WriteTable({kRoot, kTmp});
  NoticeWindow w;
  ASSERT_NE(w.Handle(), 0u);
  TDriveChangeWatcher watcher(w.Handle());
  ASSERT_TRUE(watcher.Watching());

  WriteTable({kRoot, kTmp, kStick});
  EXPECT_EQ(w.Take(1), std::vector<WPARAM>{DBT_DEVICEARRIVAL});

  // A mount that is not a drive, and another mount of a drive already there, change nothing.
  WriteTable({kRoot, kTmp, kStick, kImage, kStickBind, kStickAgain});
  EXPECT_EQ(w.Take(0, 300), std::vector<WPARAM>{});

  // Written in place rather than replaced.
  {
    std::ofstream out(MountInfo, std::ios::trunc);
    out << kRoot << "\n" << kStick << "\n" << kCard << "\n";
  }
  EXPECT_EQ(w.Take(1), std::vector<WPARAM>{DBT_DEVICEARRIVAL});

  // One drive goes while another comes: the removal first.
  WriteTable({kRoot, kCard, "50 22 8:17 / /media/u/OTHER rw - vfat /dev/sdb1 rw"});
  EXPECT_EQ(w.Take(2), (std::vector<WPARAM>{DBT_DEVICEREMOVECOMPLETE, DBT_DEVICEARRIVAL}));

  WriteTable({kRoot});
  EXPECT_EQ(w.Take(1), std::vector<WPARAM>{DBT_DEVICEREMOVECOMPLETE});
}

TEST(DriveWatcher, SystemMountTableIsWatchedAndTheWatcherStops) {
  unsetenv(kMountInfoVariable);
  unsetenv(kSysfsVariable);
  NoticeWindow w;
  {
    TDriveChangeWatcher watcher(w.Handle());
    EXPECT_TRUE(watcher.Watching());
  }
  // Reading the machine's own table works whatever it holds.
  for (const std::string& d : GetLogicalDrives()) EXPECT_EQ(d[0], '/');
}

}  // namespace
}  // namespace win
