#include "mainwindow/app_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mainwindow/logic_test_support.h"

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

}  // namespace
}  // namespace lumora
