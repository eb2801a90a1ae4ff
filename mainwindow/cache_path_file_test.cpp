#include "mainwindow/cache_path_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "mainwindow/logic_test_support.h"

namespace lumora {
namespace {

using Folders = std::vector<std::string>;
using testing::ReadBytes;
using testing::TScratchFolder;
using testing::WriteBytes;

TEST(CachePathFile, ParsesLinesSplitAtTheLastStar) {
  struct Case {
    const char* name;
    std::string text;
    Folders want;
  } cases[] = {
      {"written form", "\xEF\xBB\xBF/m/a/*0\r\n/m/b/*0\r\n", {"/m/a/", "/m/b/"}},
      {"no byte-order mark, LF and CR endings", "/m/a/*0\n/m/b/*0\r/m/c/*0", {"/m/a/", "/m/b/", "/m/c/"}},
      {"a star inside the folder", "/m/odd*name/*0\r\n", {"/m/odd*name/"}},
      {"a line without star is a folder", "/m/plain/\r\n", {"/m/plain/"}},
      {"empty lines and empty names", "\r\n*0\r\n\r\n/m/a/*0\r\n", {"/m/a/"}},
      {"a folder listed twice is one entry", "/m/a/*0\r\n/m/b/*0\r\n/m/a/*0\r\n", {"/m/a/", "/m/b/"}},
      {"folders that differ in letter case are two",
       "/M/Cache/*0\r\n/m/cache/*0\r\n/m/other/*0\r\n",
       {"/M/Cache/", "/m/cache/", "/m/other/"}},
      {"non-ASCII letters too",
       "/m/\xC3\x89t\xC3\xA9/*0\r\n/m/\xC3\xA9T\xC3\x89/*0\r\n",
       {"/m/\xC3\x89t\xC3\xA9/", "/m/\xC3\xA9T\xC3\x89/"}},
      {"only a byte-order mark", "\xEF\xBB\xBF", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseCachePathList(c.text), c.want) << c.name;
}

TEST(CachePathFile, WrittenWithMarkAndCrLf) {
  EXPECT_EQ(FormatCachePathList({"/m/a/", "/m/odd*name/"}), "\xEF\xBB\xBF/m/a/*0\r\n/m/odd*name/*0\r\n");
  EXPECT_EQ(FormatCachePathList({}), "\xEF\xBB\xBF");
  // A name that could not be read back as one entry is not written.
  EXPECT_EQ(FormatCachePathList({"/m/x\ny/", "/m/a/"}), "\xEF\xBB\xBF/m/a/*0\r\n");
}

TEST(CachePathFile, LookUpComparesAsTheFileSystemDoes) {
  const Folders list = {"/Music/iTunes/iPod Photo Cache/", "/x/"};
  EXPECT_EQ(FindCachePath(list, "/Music/iTunes/iPod Photo Cache/"), 0);
  EXPECT_EQ(FindCachePath(list, "/music/itunes/IPOD PHOTO CACHE/"), -1);
  EXPECT_EQ(FindCachePath(list, "/x"), -1);
  EXPECT_EQ(FindCachePath({}, "/x/"), -1);

  // Two folders whose names differ only in letter case are two entries; a name that reaches the same
  // folder in another letter case (as on a FAT-formatted disk, here through a link) is the same entry.
  TScratchFolder dir;
  std::filesystem::create_directories(dir.Path() + "Cache");
  std::filesystem::create_directories(dir.Path() + "cache");
  std::filesystem::create_directories(dir.Path() + "Photos");
  std::filesystem::create_directory_symlink(dir.Path() + "Photos", dir.Path() + "PHOTOS");
  const Folders folders = {dir.Path() + "Cache/", dir.Path() + "Photos/"};
  EXPECT_EQ(FindCachePath(folders, dir.Path() + "cache/"), -1);
  EXPECT_EQ(FindCachePath(folders, dir.Path() + "Cache/"), 0);
  EXPECT_EQ(FindCachePath(folders, dir.Path() + "PHOTOS/"), 1);
  EXPECT_EQ(FindCachePath(folders, dir.Path() + "photos/"), -1) << "a name that is not there";
  EXPECT_TRUE(SameCachePath(dir.Path() + "Photos/", dir.Path() + "PHOTOS/"));
  EXPECT_FALSE(SameCachePath(dir.Path() + "Cache/", dir.Path() + "cache/"));
}

TEST(CachePathFile, RoundTripThroughTheFile) {
  TScratchFolder dir;
  const std::string file = dir.Path() + kCachePathFileName;
  Folders loaded = {"stale"};
  EXPECT_FALSE(LoadCachePathFile(file, loaded));
  EXPECT_TRUE(loaded.empty());

  const Folders folders = {"/home/u/Music/iTunes/iPod Photo Cache/", "/media/x/Photos*2024/",
                           "/home/u/\xC3\xA9t\xC3\xA9/"};
  ASSERT_TRUE(SaveCachePathFile(file, folders));
  ASSERT_TRUE(LoadCachePathFile(file, loaded));
  EXPECT_EQ(loaded, folders);
  // Nothing but the list is left in the folder (the temporary file was renamed).
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(entries, 1);

  // A list written by hand: a folder repeated is saved once, folders in other letter case are kept apart.
  WriteBytes(file, "/a/B/*0\r\n/A/b/*0\r\n/a/B/*0\r\n");
  ASSERT_TRUE(LoadCachePathFile(file, loaded));
  ASSERT_TRUE(SaveCachePathFile(file, loaded));
  EXPECT_EQ(ReadBytes(file), "\xEF\xBB\xBF/a/B/*0\r\n/A/b/*0\r\n");
}

TEST(CachePathFile, SaveIntoAMissingFolderFailsAndLeavesNothing) {
  TScratchFolder dir;
  EXPECT_FALSE(SaveCachePathFile(dir.Path() + "missing/" + kCachePathFileName, {"/x/"}));
  EXPECT_FALSE(testing::Exists(dir.Path() + "missing"));
}

}  // namespace
}  // namespace lumora
