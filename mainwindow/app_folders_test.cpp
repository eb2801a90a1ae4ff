/*
 * Checks the folder helpers that the main window depends on. They cover pure path-text functions,
 * making and narrowing the data folder with a fall-back to the install folder, and choosing the
 * save folder. They also cover emptying folders without following symbolic links and preparing the
 * folders a device's library is copied into. Each test builds its files under a TScratchFolder. A
 * TFolderProblem records the kind of failure, the folder's path and the errno.
 * DeviceCannotBeReadText joins a data-folder problem and a device-folder problem into one message.
 * Parts that need root or an unwritable folder run only where the system allows it.
 */
#include "mainwindow/app_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "mainwindow/logic_test_support.h"
#include "platform/rtl/on_exit.h"
#include "testing/support/temp_dir.h"

namespace lumora {
namespace {

using testing::Exists;
using testing::ReadBytes;
using testing::TScratchFolder;
using testing::WriteBytes;

TEST(AppFolders, PathText) {
  // Runs of slashes shrink to one, the leading and trailing ones included, so "//a///b/c//"
  // becomes "/a/b/c/"; text with no slash is returned unchanged.
  EXPECT_EQ(CollapseDoubledSlashes("//a///b/c//"), "/a/b/c/");
  EXPECT_EQ(CollapseDoubledSlashes("a"), "a");
  // IncludeTrailingSlash adds a "/" only when the text does not already end in one: "/a//" keeps
  // both slashes, the empty string stays empty, and spaces or dots in the name make no difference.
  struct {
    const char* path;
    const char* want;
  } slashes[] = {
      {"/a", "/a/"}, {"/a/", "/a/"}, {"/a//", "/a//"}, {"", ""}, {"/", "/"}, {"a b", "a b/"}, {"/a/b.c", "/a/b.c/"},
  };
  // The streamed path names the failing case in the test output.
  for (const auto& c : slashes) EXPECT_EQ(IncludeTrailingSlash(c.path), c.want) << c.path;
  // SaveFolderFromSetting expects doubled slashes collapsed and the text cut after its last "/":
  // "/home/u//Pictures//" gives "/home/u/Pictures/", "/home/u/Pictures" gives "/home/u/", and text
  // without a slash gives "".
  struct Case {
    const char* setting;
    const char* want;
  } cases[] = {
      {"/home/u/Pictures/", "/home/u/Pictures/"},
      {"/home/u//Pictures//", "/home/u/Pictures/"},
      {"/home/u/Pictures", "/home/u/"},  // cut after its last "/"
      {"Pictures", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SaveFolderFromSetting(c.setting), c.want) << c.setting;
}

// The data folder is a fixed name appended under the given application-data folder, returned with
// a trailing slash and created with mode 0700.
TEST(AppFolders, DataFolderIsMadePrivateOrFallsBackToTheInstallFolder) {
  TScratchFolder dir;
  const std::string data = MakeDataFolder(dir.Path() + "share", "/opt/lumora/");
  EXPECT_EQ(data, dir.Path() + "share/Vorlan Lumora/");
  struct stat st {};
  ASSERT_EQ(stat(data.c_str(), &st), 0);
  // Masking with 0777 drops the file-type bits, so only the permission bits are compared.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A folder of an earlier run with a wider mode is made private too.
  ASSERT_EQ(chmod(data.c_str(), 0755), 0);
  // A second call on the existing folder returns the same path and narrows its 0755 back to 0700.
  EXPECT_EQ(MakeDataFolder(dir.Path() + "share", "/opt/lumora/"), data);
  ASSERT_EQ(stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // One that belongs to another user is refused (only root can make one to try it).
  if (geteuid() == 0) {
    const std::string other = dir.Path() + "other/Vorlan Lumora/";
    ASSERT_TRUE(ForceFolders(other));
    // Handing the folder to a different owner is possible only as root, hence the geteuid guard
    // above.
    ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
    // A folder owned by someone else is not used: the install folder is returned instead.
    EXPECT_EQ(MakeDataFolder(dir.Path() + "other", "/opt/lumora/"), "/opt/lumora/");
  }
  // An empty application-data folder also gives the install folder.
  EXPECT_EQ(MakeDataFolder("", "/opt/lumora/"), "/opt/lumora/");
  WriteBytes(dir.Path() + "file", "x");  // a file where the application-data folder should be
  // A regular file where the parent folder should be means the data folder cannot be made, so the
  // install folder is returned.
  EXPECT_EQ(MakeDataFolder(dir.Path() + "file", "/opt/lumora/"), "/opt/lumora/");

  // A non-empty temp setting is returned with its doubled slashes collapsed; an empty one gives
  // "temp/" under the data folder, which is also created on disk.
  EXPECT_EQ(MakeTempFolder("/var/tmp//", data), "/var/tmp/");
  EXPECT_EQ(MakeTempFolder("", data), data + "temp/");
  EXPECT_TRUE(Exists(data + "temp"));
}

// ResolveSaveFolder keeps an existing saved folder, otherwise makes a default folder under
// Documents, and otherwise under the application-data folder.
TEST(AppFolders, SaveFolderFromSettingOrDefault) {
  TScratchFolder dir;
  const std::string docs = dir.Path() + "Documents";
  const std::string appData = dir.Path() + "share";
  ASSERT_TRUE(ForceFolders(dir.Path() + "Pictures"));
  EXPECT_EQ(ResolveSaveFolder(dir.Path() + "Pictures/", docs, appData), dir.Path() + "Pictures/");
  // A saved folder that no longer exists: the default under Documents, made.
  EXPECT_EQ(ResolveSaveFolder(dir.Path() + "Gone/", docs, appData), docs + "/Vorlan/Vorlan Lumora/");
  EXPECT_TRUE(Exists(docs + "/Vorlan/Vorlan Lumora"));
  // With no Documents folder given, the default goes under the application-data folder.
  EXPECT_EQ(ResolveSaveFolder("", "", appData), appData + "/Vorlan/Vorlan Lumora/");
  // With neither folder known, there is no save folder at all.
  EXPECT_EQ(ResolveSaveFolder("", "", ""), "");
  WriteBytes(dir.Path() + "blocked", "x");
  // When the Documents path is a file, the result is empty and the application-data folder is not
  // tried instead.
  EXPECT_EQ(ResolveSaveFolder("", dir.Path() + "blocked", appData), "");
}

// The second argument decides whether the folder itself goes too: false empties it, true removes
// it. Symbolic links inside are removed as links, and their targets are never entered.
TEST(AppFolders, DeleteFolderContentsNeverLeavesTheFolder) {
  TScratchFolder dir;
  const std::string outside = dir.Path() + "outside/";
  WriteBytes(outside + "keep.jpg", "photo");
  WriteBytes(outside + "sub/keep2.jpg", "photo");
  const std::string target = dir.Path() + "camera/";
  WriteBytes(target + "a.jpg", "a");
  WriteBytes(target + "deep/er/b.jpg", "b");
  ASSERT_EQ(symlink(outside.c_str(), (target + "linkdir").c_str()), 0);
  ASSERT_EQ(symlink((outside + "keep.jpg").c_str(), (target + "linkfile").c_str()), 0);
  ASSERT_EQ(symlink("../outside", (target + "deep/rel").c_str()), 0);
  // Mode 0500 keeps read and search rights but not write, so nothing inside deep/er can be
  // removed; the call below is still expected to report true and to clear the rest.
  chmod((target + "deep/er").c_str(), 0500);  // a folder that cannot be emptied does not stop the rest

  EXPECT_TRUE(DeleteFolderContents(target, false));
  EXPECT_TRUE(Exists(target));
  EXPECT_FALSE(Exists(target + "a.jpg"));
  EXPECT_FALSE(Exists(target + "linkdir"));
  EXPECT_FALSE(Exists(target + "linkfile"));
  EXPECT_FALSE(Exists(target + "deep/rel"));
  EXPECT_EQ(ReadBytes(outside + "keep.jpg"), "photo");
  EXPECT_EQ(ReadBytes(outside + "sub/keep2.jpg"), "photo");

  // Write access is restored so that the full removal below can succeed.
  chmod((target + "deep/er").c_str(), 0700);
  EXPECT_TRUE(DeleteFolderContents(target, true));
  EXPECT_FALSE(Exists(target));
  // A folder that is already gone counts as success.
  EXPECT_TRUE(DeleteFolderContents(target, true));  // missing: nothing to do
}

// The target here is itself a link to a folder that holds the only copy of a photo.
TEST(AppFolders, AFolderThatIsALinkIsNeverEntered) {
  TScratchFolder dir;
  const std::string outside = dir.Path() + "photos/";
  WriteBytes(outside + "only-copy.jpg", "photo");
  const std::string link = dir.Path() + "mac";
  ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
  // Even with a trailing slash, which would normally resolve through the link, the linked folder
  // is not emptied and the link stays.
  EXPECT_TRUE(DeleteFolderContents(link + "/", false));
  EXPECT_TRUE(Exists(link));
  // With removal asked for, only the link goes; the photo it pointed to is kept.
  EXPECT_TRUE(DeleteFolderContents(link, true));
  EXPECT_FALSE(Exists(link));
  EXPECT_EQ(ReadBytes(outside + "only-copy.jpg"), "photo");
}

// PrepareDataFolder creates the four subfolders and empties "mac" and "log". It keeps what is in
// "camera" and removes dot-files left behind by earlier runs.
TEST(AppFolders, PrepareDataFolderMakesAndEmptiesItsFolders) {
  TScratchFolder dir;
  const std::string data = dir.Path();
  WriteBytes(data + "camera/IMG_0001.JPG", "c");
  WriteBytes(data + "mac/iPod/Photos/x", "m");
  WriteBytes(data + "log/logs.zip", "l");
  WriteBytes(data + ".lumora-999999999-abcdef", "left by a crash");
  PrepareDataFolder(data);
  for (const char* sub : {"camera", "mac", "iPhone/Thumbs", "log"}) EXPECT_TRUE(Exists(data + sub)) << sub;
  EXPECT_TRUE(Exists(data + "camera/IMG_0001.JPG"));
  EXPECT_FALSE(Exists(data + "mac/iPod"));
  EXPECT_FALSE(Exists(data + "log/logs.zip"));
  EXPECT_FALSE(Exists(data + ".lumora-999999999-abcdef"));
}

// The folders a connected device's library is copied into are made when missing; the first that cannot be
// made or written is said, named by its path, with the system's reason.
TEST(AppFolders, DeviceFoldersAreMadeOrSayWhyNot) {
  // Each case starts from a private data folder, as PrepareDeviceFolders is expected to find it.
  TScratchFolder dir;
  const std::string data = dir.Path() + "data/";
  ASSERT_TRUE(ForceFolders(data, 0700));
  // Empty() means no problem was found, and the three folders exist afterwards.
  EXPECT_TRUE(PrepareDeviceFolders(data).Empty());
  for (const char* sub : {"iPhone", "iPhone/Thumbs", "camera"}) EXPECT_TRUE(Exists(data + sub)) << sub;
  // A file standing in a folder's place.
  for (const char* file : {"camera", "iPhone", "iPhone/Thumbs"}) {
    std::filesystem::remove_all(data);
    ASSERT_TRUE(ForceFolders(data, 0700));
    WriteBytes(data + file, "not a folder");
    // The problem names the blocked path without a trailing slash and carries EEXIST.
    EXPECT_EQ(PrepareDeviceFolders(data), (TFolderProblem{TFolderProblem::fpCannotMake, data + file, EEXIST})) << file;
  }
  WriteBytes(dir.Path() + "file", "not a folder");
  // A data path ending in "/" that is really a file is reported with the slash removed.
  EXPECT_EQ(PrepareDeviceFolders(dir.Path() + "file/"),
            (TFolderProblem{TFolderProblem::fpCannotMake, dir.Path() + "file", EEXIST}));
  // A data folder whose parent cannot be written cannot be made; one that cannot be written is said itself.
  const std::string parent = dir.Path() + "share/";
  ASSERT_TRUE(ForceFolders(parent));
  // The TOnExit restores write access however the test ends, including a skip or a failed
  // assertion, so the scratch folder can be deleted.
  const rtl::TOnExit writable([&] {
    testsupport::MakeUnwritable(parent, false);
    testsupport::MakeUnwritable(data, false);
  });
  // The helper returns false when it cannot lock the folder; the change is undone before skipping.
  if (!testsupport::MakeUnwritable(parent, true)) {
    testsupport::MakeUnwritable(parent, false);
    GTEST_SKIP() << "no way to make a folder unwritable here";
  }
  // The expected errno is measured by actually trying a mkdir in the locked parent, rather than by
  // assuming one value; it is 0 if the mkdir succeeds.
  const int reason = ::mkdir((parent + "probe").c_str(), 0777) == 0 ? 0 : errno;
  EXPECT_EQ(PrepareDeviceFolders(parent + "data/"),
            (TFolderProblem{TFolderProblem::fpCannotMake, parent + "data", reason}));
  // A failed attempt leaves no partly made folder behind.
  EXPECT_FALSE(Exists(parent + "data"));
  testsupport::MakeUnwritable(parent, false);
  std::filesystem::remove_all(data);
  ASSERT_TRUE(ForceFolders(data + "iPhone/Thumbs"));
  ASSERT_TRUE(ForceFolders(data + "camera"));
  ASSERT_TRUE(testsupport::MakeUnwritable(data, true));
  // When the data folder and all its subfolders exist but the data folder cannot be written, the
  // kind is fpCannotWrite. The path is the data folder without its slash, and the errno is the one
  // measured above.
  EXPECT_EQ(PrepareDeviceFolders(data), (TFolderProblem{TFolderProblem::fpCannotWrite, dir.Path() + "data", reason}));
  testsupport::MakeUnwritable(data, false);
}

// Where the data folder under the application-data folder cannot serve, the install folder stands in, and the
// first cause is kept: the folder that could not be made (the first of its path), or the one of another user.
TEST(AppFolders, AFallBackToTheInstallFolderKeepsTheFirstCause) {
  // The stale cause shows that a successful call clears whatever the caller's TFolderProblem held
  // before.
  TScratchFolder dir;
  TFolderProblem why{TFolderProblem::fpCannotWrite, "/stale", 1};
  EXPECT_EQ(MakeDataFolder(dir.Path() + "share", "/opt/lumora/", &why), dir.Path() + "share/Vorlan Lumora/");
  EXPECT_TRUE(why.Empty()) << "a folder that serves leaves no cause";
  EXPECT_EQ(MakeDataFolder("", "/opt/lumora/", &why), "/opt/lumora/");
  // An empty application-data folder yields fpUnknown, since there is no path to name.
  EXPECT_EQ(why.Kind, TFolderProblem::fpUnknown);
  // A file named like the data folder, and one in place of a parent of it.
  WriteBytes(dir.Path() + "taken/Vorlan Lumora", "not a folder");
  EXPECT_EQ(MakeDataFolder(dir.Path() + "taken", "/opt/lumora/", &why), "/opt/lumora/");
  // A file with the data folder's own name is reported under that name, with EEXIST.
  EXPECT_EQ(why, (TFolderProblem{TFolderProblem::fpCannotMake, dir.Path() + "taken/Vorlan Lumora", EEXIST}));
  WriteBytes(dir.Path() + "file", "x");
  EXPECT_EQ(MakeDataFolder(dir.Path() + "file/share", "/opt/lumora/", &why), "/opt/lumora/");
  // When a parent is a file, the reported path is that first component which could not be made,
  // not the data folder.
  EXPECT_EQ(why, (TFolderProblem{TFolderProblem::fpCannotMake, dir.Path() + "file", EEXIST}));
  if (geteuid() == 0) {
    const std::string other = dir.Path() + "other/Vorlan Lumora/";
    ASSERT_TRUE(ForceFolders(other));
    ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
    EXPECT_EQ(MakeDataFolder(dir.Path() + "other", "/opt/lumora/", &why), "/opt/lumora/");
    // Another user's folder is reported as fpOtherOwner with errno 0, because no system call
    // failed.
    EXPECT_EQ(why, (TFolderProblem{TFolderProblem::fpOtherOwner, dir.Path() + "other/Vorlan Lumora", 0}));
  }
  // Its parent not writable.
  const std::string parent = dir.Path() + "locked/";
  ASSERT_TRUE(ForceFolders(parent));
  const rtl::TOnExit writable([&] { testsupport::MakeUnwritable(parent, false); });
  if (!testsupport::MakeUnwritable(parent, true)) GTEST_SKIP() << "no way to make a folder unwritable here";
  const int reason = ::mkdir((parent + "probe").c_str(), 0777) == 0 ? 0 : errno;
  EXPECT_EQ(MakeDataFolder(parent, "/opt/lumora/", &why), "/opt/lumora/");
  // A parent that cannot be written gives fpCannotMake on the data folder, with the errno measured
  // by the probe.
  EXPECT_EQ(why, (TFolderProblem{TFolderProblem::fpCannotMake, parent + "Vorlan Lumora", reason}));
}

// What the view and the status line say of a device whose library has nowhere to go: the real folders, the
// first cause first.
TEST(AppFolders, DeviceCannotBeReadNamesTheFoldersAndTheFirstCause) {
  using P = TFolderProblem;
  // Each case pairs the data folder's problem with the device folders' problem.
  const P none;
  // The same folder path appears with two different errnos, to show how each errno is worded.
  const P xdgParent{P::fpCannotMake, "/home/anna/.local/share/Vorlan Lumora", EACCES};
  const P xdgFile{P::fpCannotMake, "/home/anna/.local/share/Vorlan Lumora", EEXIST};
  const P install{P::fpCannotWrite, "/opt/lumora", EACCES};
  // The message is empty whenever the device folders are fine, even if the data folder failed.
  // Otherwise it reads "Device Cannot Be Read: " plus the cause. When the data folder also failed,
  // its cause comes first, followed by "; the program's folder used instead: " and the device
  // cause. EEXIST is worded as a file in the way, and other errnos use the system's text.
  const struct {
    P dataFolder, deviceFolders;
    const char* want;
  } cases[] = {
      {none, none, ""},
      {xdgParent, none, ""},  // the install folder serves
      {none,
       {P::fpCannotMake, "/home/anna/.local/share/Vorlan Lumora/iPhone", EEXIST},
       "Device Cannot Be Read: cannot make /home/anna/.local/share/Vorlan Lumora/iPhone: a file of that name is in "
       "the way"},
      {none,
       {P::fpCannotWrite, "/home/anna/.local/share/Vorlan Lumora", EROFS},
       "Device Cannot Be Read: cannot write in /home/anna/.local/share/Vorlan Lumora: Read-only file system"},
      {xdgParent, install,
       "Device Cannot Be Read: cannot make /home/anna/.local/share/Vorlan Lumora: Permission denied; the program's "
       "folder used instead: cannot write in /opt/lumora: Permission denied"},
      {xdgFile,
       {P::fpCannotMake, "/opt/lumora/camera", EACCES},
       "Device Cannot Be Read: cannot make /home/anna/.local/share/Vorlan Lumora: a file of that name is in the way; "
       "the program's folder used instead: cannot make /opt/lumora/camera: Permission denied"},
      {{P::fpOtherOwner, "/home/anna/.local/share/Vorlan Lumora", 0},
       install,
       "Device Cannot Be Read: cannot use /home/anna/.local/share/Vorlan Lumora: it belongs to another user; the "
       "program's folder used instead: cannot write in /opt/lumora: Permission denied"},
      {{P::fpCannotRestrict, "/home/anna/.local/share/Vorlan Lumora", EPERM},
       install,
       "Device Cannot Be Read: cannot keep private /home/anna/.local/share/Vorlan Lumora: Operation not permitted; "
       "the program's folder used instead: cannot write in /opt/lumora: Permission denied"},
      {{P::fpUnknown, "", 0},
       install,
       "Device Cannot Be Read: no folder for application data is known: neither XDG_DATA_HOME nor HOME names one; "
       "the program's folder used instead: cannot write in /opt/lumora: Permission denied"},
  };
  // The fpUnknown case has no path, so its wording names the two environment variables instead.
  for (const auto& c : cases) EXPECT_EQ(DeviceCannotBeReadText(c.dataFolder, c.deviceFolders), c.want);
}

}  // namespace
}  // namespace lumora
