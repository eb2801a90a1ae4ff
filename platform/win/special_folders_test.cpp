/*
 * Tests each folder getter with the environment set per case: which variable wins, trailing-slash
 * stripping, rejection of relative or empty values, the password-database fallback, parsing of
 * user-dirs.dirs, and the program folder. SetEnvironment clears every variable the getters read
 * before setting a case's own, so no case sees values from the parent shell or an earlier case.
 */
#include "platform/win/special_folders.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "testing/support/temp_dir.h"

namespace fs = std::filesystem;

namespace win {
namespace {

// These are all the variables the getters read. One missing here would carry over between cases.
const char* const kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "TMPDIR"};

// Sets exactly the given variables (the others of kVariables unset) for one case.
void SetEnvironment(const std::map<std::string, std::string>& env) {
  for (const char* name : kVariables) unsetenv(name);
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
}

TEST(SpecialFolders, FromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    std::function<std::string()> folder;
    std::string expected;
  };
  // The HOME "/" case checks the root join. "relative/data", "" and "tmp" fall back because
  // AbsoluteEnv needs a leading '/'.
  const Case cases[] = {
      {{{"HOME", "/home/u"}}, GetHomeFolder, "/home/u"},
      {{{"HOME", "/home/u/"}}, GetHomeFolder, "/home/u"},
      {{{"HOME", "/"}}, GetAppDataFolder, "/.local/share"},
      {{{"HOME", "/home/u"}}, GetAppDataFolder, "/home/u/.local/share"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data/"}}, GetAppDataFolder, "/data"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "relative/data"}}, GetAppDataFolder, "/home/u/.local/share"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", ""}}, GetAppDataFolder, "/home/u/.local/share"},
      {{{"HOME", "/home/u"}}, GetLocalAppDataFolder, "/home/u/.local/state"},
      {{{"HOME", "/home/u"}, {"XDG_STATE_HOME", "/state"}}, GetLocalAppDataFolder, "/state"},
      {{}, GetTempFolder, "/tmp"},
      {{{"TMPDIR", "/var/tmp/"}}, GetTempFolder, "/var/tmp"},
      {{{"TMPDIR", "tmp"}}, GetTempFolder, "/tmp"},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/nonexistent-config"}}, GetDocumentsFolder, "/home/u/Documents"},
  };
  for (const Case& c : cases) {
    SetEnvironment(c.env);
    // Cases have no name, so the expected path identifies a failure.
    EXPECT_EQ(c.folder(), c.expected) << c.expected;
  }
}

TEST(SpecialFolders, HomeFromThePasswordDatabaseWithoutHome) {
  // With HOME unset, GetHomeFolder must reach getpwuid_r. This assumes the running user's entry
  // has an absolute home.
  SetEnvironment({});
  std::string home = GetHomeFolder();
  EXPECT_FALSE(home.empty());
  EXPECT_EQ(home[0], '/');
  // The root-home join applies to a home from the database too.
  EXPECT_EQ(GetAppDataFolder(), (home == "/" ? "" : home) + "/.local/share");
}

TEST(SpecialFolders, DocumentsFromUserDirs) {
  const testsupport::TempDir tmp("lumora-userdirs");
  const std::string config = tmp.Path();
  struct Case {
    std::string file;  // contents of user-dirs.dirs
    std::string expected;
  };
  // The cases cover comments and other keys, escaped quotes, a bare $HOME and the last line
  // winning. They also cover each reason a line is dropped: relative, unquoted, a $HOMEX prefix
  // and an unclosed quote.
  const Case cases[] = {
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/u/Dokumente"},
      {"XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", "/srv/docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", "/home/u/My \"Docs\""},
      {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/u"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"$HOME/B\"\n", "/home/u/B"},
      // Unusable lines fall back to ~/Documents.
      {"XDG_DOCUMENTS_DIR=\"relative/docs\"\n", "/home/u/Documents"},
      {"XDG_DOCUMENTS_DIR=$HOME/unquoted\n", "/home/u/Documents"},
      {"XDG_DOCUMENTS_DIR=\"$HOMEX/docs\"\n", "/home/u/Documents"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/unterminated\n", "/home/u/Documents"},
      {"", "/home/u/Documents"},
  };
  for (const Case& c : cases) {
    // The file is truncated on each case so no earlier line can win. XDG_CONFIG_HOME points at the
    // temporary folder, so the user's real file is never read.
    std::ofstream(config + "/user-dirs.dirs", std::ios::trunc) << c.file;
    SetEnvironment({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", config}});
    EXPECT_EQ(GetDocumentsFolder(), c.expected) << c.file;
  }
  // Without XDG_CONFIG_HOME the file is looked for in ~/.config.
  fs::create_directories(config + "/home/.config");
  std::ofstream(config + "/home/.config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
  // Only HOME is set, so ConfigFolder falls back to $HOME/.config, and "$HOME" expands to the
  // temporary home.
  SetEnvironment({{"HOME", config + "/home"}});
  EXPECT_EQ(GetDocumentsFolder(), config + "/home/Papers");
}

TEST(SpecialFolders, ProgramFolderHoldsThisProgram) {
  std::string folder = GetProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), '/');
  char self[PATH_MAX];
  // readlink writes no NUL, so the string below is built from n bytes.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  // parent_path cuts at the last slash, as GetProgramFolder does.
  EXPECT_EQ(fs::path(std::string(self, n)).parent_path().string(), folder);
}

}  // namespace
}  // namespace win
