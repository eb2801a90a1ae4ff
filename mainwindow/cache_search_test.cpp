#include "mainwindow/cache_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mainwindow/logic_test_support.h"

namespace lumora {
namespace {

using testing::MakeFolder;
using testing::MakeLink;
using testing::TScratchFolder;
using testing::WriteBytes;

std::vector<std::string> Search(const std::string& root, TCacheSearchResult* result = nullptr, int stopAfterCalls = -1,
                                int* calls = nullptr) {
  std::vector<std::string> found;
  int count = 0;
  const TCacheSearchResult r = SearchPhotoCaches(
      root,
      [&] {
        ++count;
        return stopAfterCalls < 0 || count < stopAfterCalls;
      },
      [&](const std::string& folder) { found.push_back(folder); });
  if (result) *result = r;
  if (calls) *calls = count;
  return found;
}

TEST(CacheSearchTest, TwoCachesOneBehindASymlinkLoop) {
  TScratchFolder dir;
  const std::string root = dir.Path() + "Music/";
  WriteBytes(root + "a/iPod Photo Cache/Photo Database", "db");
  WriteBytes(root + "a/iPod Photo Cache/F00/T1.ithmb", "t");
  WriteBytes(root + "b/c/Photo Database", "db");
  MakeLink("..", root + "b/c/loop");         // back up to b: a loop when followed
  MakeLink(root + "b", root + "b/c/again");  // the same loop by absolute path
  MakeLink(root + "a", root + "link-to-a");  // a's cache again under another name
  MakeLink(root + "a/iPod Photo Cache/Photo Database", root + "d/Photo Database");  // a link, not a file
  MakeFolder(root + "e/Photo Database");                                            // a folder, not a file
  WriteBytes(root + "f/photo database", "db");                                      // not the exact name

  TCacheSearchResult result;
  const std::vector<std::string> found = Search(root, &result);
  EXPECT_EQ(found, (std::vector<std::string>{root + "a/iPod Photo Cache/", root + "b/c/"}));
  EXPECT_EQ(result.found, 2);
  EXPECT_FALSE(result.stopped);
  EXPECT_EQ(result.unreadable, 0);

  // The chosen folder may itself be a link; below it nothing is followed.
  MakeLink(root, dir.Path() + "chosen");
  EXPECT_EQ(Search(dir.Path() + "chosen").size(), 2u);
  // Without the trailing "/" the folders are the same.
  EXPECT_EQ(Search(dir.Path() + "Music"), found);
}

TEST(CacheSearchTest, FoldersThatDifferInLetterCaseAreTwo) {
  TScratchFolder dir;
  WriteBytes(dir.Path() + "X/Cache/Photo Database", "db");
  WriteBytes(dir.Path() + "X/cache/Photo Database", "db");
  EXPECT_EQ(Search(dir.Path()), (std::vector<std::string>{dir.Path() + "X/Cache/", dir.Path() + "X/cache/"}));
}

TEST(CacheSearchTest, LeavesOutTheFoldersToSkip) {
  TScratchFolder dir;
  const std::string home = dir.Path() + "home/";
  WriteBytes(home + "Music/iPod Photo Cache/Photo Database", "db");
  // The program's data folder: a device's copied photo database and a Mac iPod's extracted one.
  const std::string data = home + ".local/share/Vorlan Lumora/";
  WriteBytes(data + "iPhone/Photo Database", "db");
  WriteBytes(data + "mac/iPod/Photos/Photo Database", "db");
  MakeLink(data, home + "data-link");  // another way there is not walked either (links never are)
  const std::vector<std::string> all{data + "iPhone/", data + "mac/iPod/Photos/", home + "Music/iPod Photo Cache/"};
  auto search = [&](const std::string& root, const std::vector<std::string>& skip) {
    std::vector<std::string> found;
    SearchPhotoCaches(
        root, {}, [&](const std::string& f) { found.push_back(f); }, skip);
    return found;
  };
  EXPECT_EQ(search(home, {}), all);
  EXPECT_EQ(search(home, {data}), std::vector<std::string>{home + "Music/iPod Photo Cache/"});
  EXPECT_EQ(search(home, {home + ".local/share/Vorlan Lumora"}).size(), 1u) << "with or without its slash";
  EXPECT_TRUE(search(data, {data}).empty()) << "chosen itself";
  EXPECT_EQ(search(home, {dir.Path() + "gone/"}), all) << "a folder that is not there skips nothing";
}

TEST(CacheSearchTest, StopsWhenAskedAndSkipsUnreadableFolders) {
  TScratchFolder dir;
  WriteBytes(dir.Path() + "a/Photo Database", "db");
  WriteBytes(dir.Path() + "b/Photo Database", "db");
  TCacheSearchResult result;
  int calls = 0;
  // The first call lets the root be listed; the second (before "a") stops the walk.
  EXPECT_TRUE(Search(dir.Path(), &result, 2, &calls).empty());
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(calls, 2);
  // One call per folder: root, a, b.
  Search(dir.Path(), &result, -1, &calls);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(result.found, 2);

  if (geteuid() != 0) {
    chmod((dir.Path() + "a").c_str(), 0);
    const std::vector<std::string> found = Search(dir.Path(), &result);
    chmod((dir.Path() + "a").c_str(), 0755);
    EXPECT_EQ(found, std::vector<std::string>{dir.Path() + "b/"});
    EXPECT_EQ(result.unreadable, 1);
  }
  EXPECT_TRUE(Search(dir.Path() + "missing", &result).empty());
  EXPECT_EQ(result.unreadable, 1);
}

TEST(CacheSearchTest, OpenTakesTheFolderOrItsCacheSubFolder) {
  TScratchFolder dir;
  const std::string& d = dir.Path();
  WriteBytes(d + "itself/Photo Database", "db");
  WriteBytes(d + "iTunes/iPod Photo Cache/Photo Database", "db");
  WriteBytes(d + "Pictures/Photos/Photo Database", "db");
  WriteBytes(d + "lower/ipod photo cache/photo database", "db");  // written by a system that ignores case
  MakeFolder(d + "empty");
  EXPECT_EQ(FindCacheFolderForOpen(d + "itself"), d + "itself/");
  EXPECT_EQ(FindCacheFolderForOpen(d + "iTunes/"), d + "iTunes/iPod Photo Cache/");
  EXPECT_EQ(FindCacheFolderForOpen(d + "Pictures"), d + "Pictures/Photos/");
  EXPECT_EQ(FindCacheFolderForOpen(d + "lower"), d + "lower/ipod photo cache/");
  EXPECT_EQ(FindCacheFolderForOpen(d + "empty"), "");
  EXPECT_EQ(FindCacheFolderForOpen(d + "missing"), "");
}

}  // namespace
}  // namespace lumora
