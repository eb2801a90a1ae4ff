/*
 * Tests the browse-root rules against a real temporary tree. Containment is checked on resolved
 * paths with links, and the dialog loop is driven by a scripted `ask` that records each start
 * folder it is given. The location table is checked with the environment variables pinned.
 */
#include "foundation/browse_root.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/support/scoped_env.h"

namespace fs = std::filesystem;
using namespace lumora;

namespace {

// The fixture builds home/u/Desktop/photos, home/u/Desktop2 and home/u/Other, plus two folder
// links inside Desktop. `away` leads out to Other, and `near` leads back in to photos.
class BrowseRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"home/u/Desktop/photos", "home/u/Desktop2", "home/u/Other"}) {
      fs::create_directories(Dir + "/" + d);
    }
    fs::create_directory_symlink(Dir + "/home/u/Other", Dir + "/home/u/Desktop/away");
    fs::create_directory_symlink(Dir + "/home/u/Desktop/photos", Dir + "/home/u/Desktop/near");
  }
  const testsupport::TempDir Tmp{"lumora-browse"};
  // Declared after Tmp because members initialise in declaration order and Dir reads Tmp's path.
  const std::string Dir = fs::canonical(Tmp.Path()).string();
};

TEST_F(BrowseRootTest, InsideComparesWholeComponentsOfResolvedPaths) {
  const std::string root = Dir + "/home/u/Desktop";
  struct Case {
    std::string path;
    bool inside;
  } cases[] = {
      {root, true},
      {root + "/", true},
      {root + "/photos", true},
      {root + "/photos/../photos/./", true},
      {root + "/not/made/yet", true},
      {Dir + "/home/u/Desktop2", false},  // shares the text, not the folder
      {Dir + "/home/u/Desktop2/photos", false},
      {Dir + "/home/u", false},
      {root + "/../Other", false},
      {root + "/away", false},  // a link that leads out
      {root + "/near", true},   // a link that stays in
      {"", false},
  };
  // A path not made yet still counts as inside, because only its existing part is resolved. A
  // trailing "/" or "./" only adds empty or "." components, which are dropped.
  for (const Case& c : cases) EXPECT_EQ(IsPathInsideRoot(c.path, root), c.inside) << c.path;
  // "/" has no components, so every absolute path is inside it.
  EXPECT_TRUE(IsPathInsideRoot(Dir + "/anything", "/"));
  // An empty root is refused up front, unlike "/".
  EXPECT_FALSE(IsPathInsideRoot(root, ""));
  // Relative paths are taken from the working folder.
  const fs::path old = fs::current_path();
  // Relative paths go through fs::absolute, which reads the working folder, so it is changed here
  // and restored afterwards.
  fs::current_path(Dir + "/home/u");
  EXPECT_TRUE(IsPathInsideRoot("Desktop/photos", root));
  // Both names resolve against the same folder and still differ by a whole component.
  EXPECT_FALSE(IsPathInsideRoot("Desktop2", "Desktop"));
  fs::current_path(old);
}

TEST_F(BrowseRootTest, TheDialogStaysInsideTheRoot) {
  const std::string root = Dir + "/home/u/Desktop";
  std::vector<std::string> starts;
  // Each script clears `starts` and returns a callable that records every start and hands out the
  // answers in order. Once they run out it gives "", which acts as a cancel.
  auto script = [&](std::vector<std::string> answers) {
    starts.clear();
    return [&starts, answers, n = size_t{0}](const std::string& start) mutable {
      starts.push_back(start);
      return n < answers.size() ? answers[n++] : std::string();
    };
  };
  // Choices outside the root reopen the dialog at the root until one inside comes.
  EXPECT_EQ(PickFolderInsideRoot(root + "/photos", root,
                                 script({Dir + "/home/u/Desktop2", root + "/away", root + "/photos"})),
            root + "/photos");
  // The first start is the given folder, since it exists inside the root. Desktop2 is rejected by
  // its text and `away` by its link target; each reopens the dialog at the root.
  EXPECT_EQ(starts, (std::vector<std::string>{root + "/photos", root, root}));
  // A start folder outside the root (or missing) opens at the root; cancelling gives nothing.
  EXPECT_EQ(PickFolderInsideRoot(Dir + "/home/u/Desktop2", root, script({Dir + "/home/u/Other"})), "");
  // Other is rejected, and the second call has no answer left, so it cancels and "" comes back.
  EXPECT_EQ(starts, (std::vector<std::string>{root, root}));
  // `missing` is no directory, so the dialog opens at the root, and the root itself counts as
  // inside.
  EXPECT_EQ(PickFolderInsideRoot(root + "/missing", root, script({root})), root);
  EXPECT_EQ(starts, (std::vector<std::string>{root}));
  // Without a root anything may be chosen.
  EXPECT_EQ(PickFolderInsideRoot(Dir, "", script({"/etc"})), "/etc");
  EXPECT_EQ(starts, (std::vector<std::string>{Dir}));
}

// The table expects the home folder from HOME, the data folder from XDG_DATA_HOME and the config
// folder from XDG_CONFIG_HOME, so all three are pinned for the test.
TEST(BrowseLocation, FolderLocationsMapToFoldersAndTheOthersToNone) {
  const testsupport::ScopedEnv home("HOME", "/home/u"), data("XDG_DATA_HOME", "/data"),
      config("XDG_CONFIG_HOME", "/config");
  struct Case {
    TBrowseLocation location;
    std::string folder;
  } cases[] = {
      {bl_STANDART, ""},
      {bl_CUSTOM, "/custom"},
      {bl_DESKTOP, "/home/u/Desktop"},
      {bl_DESKTOPDIRECTORY, "/home/u/Desktop"},
      {bl_APPDATA, "/data"},
      {bl_PROGRAMS, "/data/applications"},
      {bl_STARTMENU, "/data/applications"},
      {bl_COMMON_PROGRAMS, "/usr/share/applications"},
      {bl_STARTUP, "/config/autostart"},
      {bl_COMMON_STARTUP, "/etc/xdg/autostart"},
      {bl_BITBUCKET, "/data/Trash/files"},
      {bl_FONTS, "/data/fonts"},
      {bl_TEMPLATES, "/home/u/Templates"},
      {bl_DRIVES, "/"},
      {bl_PRINTERS, ""},
      {bl_CONTROLS, ""},
      {bl_NETWORK, ""},
      {bl_RECENT, ""},
  };
  // Every case passes "/custom" as the custom root; only bl_CUSTOM returns it.
  for (const Case& c : cases) EXPECT_EQ(BrowseLocationFolder(c.location, "/custom"), c.folder) << c.location;
  // bl_PERSONAL is only checked to be an absolute path, not compared with a fixed folder.
  EXPECT_EQ(BrowseLocationFolder(bl_PERSONAL).front(), '/');
}

}  // namespace
