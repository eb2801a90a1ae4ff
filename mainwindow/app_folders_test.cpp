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
  EXPECT_EQ(CollapseDoubledSlashes("//a///b/c//"), "/a/b/c/");
  EXPECT_EQ(CollapseDoubledSlashes("a"), "a");
  struct {
    const char* path;
    const char* want;
  } slashes[] = {
      {"/a", "/a/"}, {"/a/", "/a/"}, {"/a//", "/a//"}, {"", ""}, {"/", "/"}, {"a b", "a b/"}, {"/a/b.c", "/a/b.c/"},
  };
  for (const auto& c : slashes) EXPECT_EQ(IncludeTrailingSlash(c.path), c.want) << c.path;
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

TEST(AppFolders, DataFolderIsMadePrivateOrFallsBackToTheInstallFolder) {
  TScratchFolder dir;
  const std::string data = MakeDataFolder(dir.Path() + "share", "/opt/lumora/");
  EXPECT_EQ(data, dir.Path() + "share/Vorlan Lumora/");
  struct stat st {};
  ASSERT_EQ(stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A folder of an earlier run with a wider mode is made private too.
  ASSERT_EQ(chmod(data.c_str(), 0755), 0);
  EXPECT_EQ(MakeDataFolder(dir.Path() + "share", "/opt/lumora/"), data);
  ASSERT_EQ(stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // One that belongs to another user is refused (only root can make one to try it).
  if (geteuid() == 0) {
    const std::string other = dir.Path() + "other/Vorlan Lumora/";
    ASSERT_TRUE(ForceFolders(other));
    ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
    EXPECT_EQ(MakeDataFolder(dir.Path() + "other", "/opt/lumora/"), "/opt/lumora/");
  }
  EXPECT_EQ(MakeDataFolder("", "/opt/lumora/"), "/opt/lumora/");
  WriteBytes(dir.Path() + "file", "x");  // a file where the application-data folder should be
  EXPECT_EQ(MakeDataFolder(dir.Path() + "file", "/opt/lumora/"), "/opt/lumora/");

  EXPECT_EQ(MakeTempFolder("/var/tmp//", data), "/var/tmp/");
  EXPECT_EQ(MakeTempFolder("", data), data + "temp/");
  EXPECT_TRUE(Exists(data + "temp"));
}

TEST(AppFolders, SaveFolderFromSettingOrDefault) {
  TScratchFolder dir;
  const std::string docs = dir.Path() + "Documents";
  const std::string appData = dir.Path() + "share";
  ASSERT_TRUE(ForceFolders(dir.Path() + "Pictures"));
  EXPECT_EQ(ResolveSaveFolder(dir.Path() + "Pictures/", docs, appData), dir.Path() + "Pictures/");
  // A saved folder that no longer exists: the default under Documents, made.
  EXPECT_EQ(ResolveSaveFolder(dir.Path() + "Gone/", docs, appData), docs + "/Vorlan/Vorlan Lumora/");
  EXPECT_TRUE(Exists(docs + "/Vorlan/Vorlan Lumora"));
  EXPECT_EQ(ResolveSaveFolder("", "", appData), appData + "/Vorlan/Vorlan Lumora/");
  EXPECT_EQ(ResolveSaveFolder("", "", ""), "");
  WriteBytes(dir.Path() + "blocked", "x");
  EXPECT_EQ(ResolveSaveFolder("", dir.Path() + "blocked", appData), "");
}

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
  chmod((target + "deep/er").c_str(), 0500);  // a folder that cannot be emptied does not stop the rest

  EXPECT_TRUE(DeleteFolderContents(target, false));
  EXPECT_TRUE(Exists(target));
  EXPECT_FALSE(Exists(target + "a.jpg"));
  EXPECT_FALSE(Exists(target + "linkdir"));
  EXPECT_FALSE(Exists(target + "linkfile"));
  EXPECT_FALSE(Exists(target + "deep/rel"));
  EXPECT_EQ(ReadBytes(outside + "keep.jpg"), "photo");
  EXPECT_EQ(ReadBytes(outside + "sub/keep2.jpg"), "photo");

  chmod((target + "deep/er").c_str(), 0700);
  EXPECT_TRUE(DeleteFolderContents(target, true));
  EXPECT_FALSE(Exists(target));
  EXPECT_TRUE(DeleteFolderContents(target, true));  // missing: nothing to do
}

TEST(AppFolders, AFolderThatIsALinkIsNeverEntered) {
  TScratchFolder dir;
  const std::string outside = dir.Path() + "photos/";
  WriteBytes(outside + "only-copy.jpg", "photo");
  const std::string link = dir.Path() + "mac";
  ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
  EXPECT_TRUE(DeleteFolderContents(link + "/", false));
  EXPECT_TRUE(Exists(link));
  EXPECT_TRUE(DeleteFolderContents(link, true));
  EXPECT_FALSE(Exists(link));
  EXPECT_EQ(ReadBytes(outside + "only-copy.jpg"), "photo");
}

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

// The folders a connected device's library is copied into are made when missing; one that cannot be made or
// written is named as the error log names the data folder's, with the system's reason.
TEST(AppFolders, DeviceFoldersAreMadeOrSayWhyNot) {
  TScratchFolder dir;
  const std::string data = dir.Path() + "data/";
  ASSERT_TRUE(ForceFolders(data, 0700));
  EXPECT_EQ(PrepareDeviceFolders(data), "");
  for (const char* sub : {"iPhone", "iPhone/Thumbs", "camera"}) EXPECT_TRUE(Exists(data + sub)) << sub;
  // A file standing in a folder's place.
  struct Case {
    const char* file;
    const char* want;
  } cases[] = {
      {"camera", "cannot make [data folder]/camera: File exists"},
      {"iPhone", "cannot make [data folder]/iPhone: File exists"},
      {"iPhone/Thumbs", "cannot make [data folder]/iPhone/Thumbs: File exists"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(data);
    ASSERT_TRUE(ForceFolders(data, 0700));
    WriteBytes(data + c.file, "not a folder");
    EXPECT_EQ(PrepareDeviceFolders(data), c.want) << c.file;
  }
  WriteBytes(dir.Path() + "file", "not a folder");
  EXPECT_EQ(PrepareDeviceFolders(dir.Path() + "file/"), "cannot make [data folder]: File exists");
  // A data folder whose parent cannot be written cannot be made; one that cannot be written is said itself.
  const std::string parent = dir.Path() + "share/";
  ASSERT_TRUE(ForceFolders(parent));
  const rtl::TOnExit writable([&] {
    testsupport::MakeUnwritable(parent, false);
    testsupport::MakeUnwritable(data, false);
  });
  if (!testsupport::MakeUnwritable(parent, true)) {
    testsupport::MakeUnwritable(parent, false);
    GTEST_SKIP() << "no way to make a folder unwritable here";
  }
  const std::string reason = ::mkdir((parent + "probe").c_str(), 0777) == 0 ? "made" : std::strerror(errno);
  EXPECT_EQ(PrepareDeviceFolders(parent + "data/"), "cannot make [data folder]: " + reason);
  EXPECT_FALSE(Exists(parent + "data"));
  testsupport::MakeUnwritable(parent, false);
  std::filesystem::remove_all(data);
  ASSERT_TRUE(ForceFolders(data + "iPhone/Thumbs"));
  ASSERT_TRUE(ForceFolders(data + "camera"));
  ASSERT_TRUE(testsupport::MakeUnwritable(data, true));
  EXPECT_EQ(PrepareDeviceFolders(data), "cannot write in [data folder]: " + reason);
  testsupport::MakeUnwritable(data, false);
}

}  // namespace
}  // namespace lumora
