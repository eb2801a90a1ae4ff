/*
 * Tests the error log singleton and the path redaction behind it. No log exists and nothing is
 * written until a data folder is set. Each entry then goes on one line after a 19-character time
 * stamp, into a file that only its owner may read. A text that may carry a secret is withheld, and
 * the user's folders are replaced by bracketed labels. The file is trimmed to whole lines under
 * its byte limit, is never written through a symbolic link, and error texts also reach a developer
 * sink named by an environment variable. TearDown frees both singletons and the sink so no state
 * carries into the next test.
 */
#include "foundation/log_class.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "foundation/common_controller.h"
#include "foundation/debug_log.h"
#include "foundation/shared_settings.h"
#include "testing/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace lumora;

namespace {

class LogClassTest : public ::testing::Test {
 protected:
  // Frees the log before the controller, then clears the sink variable and reloads the sink, so
  // the next test starts with no instance, no file sink and the variable unset.
  void TearDown() override {
    TLogClass::FreeInstance();
    TCommonController::FreeInstance();
    unsetenv("LUMORA_DEBUG_LOG");
    ReloadDebugSink();
  }
  // tmp_ is declared before dir_ so it is constructed first; dir_ is initialised from its path,
  // and swapping the two would read an unconstructed member.
  const testsupport::TempDir tmp_{"lumora-logclass"};
  const fs::path dir_ = tmp_.Path();
};

// Reads the whole file into a string; a file that cannot be opened yields an empty string rather
// than an error.
std::string ReadLog(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(LogClassTest, ErrorsAreWrittenToTheLogInTheDataFolder) {
  // The sink is cleared first so that no error text is sent to a developer sink during this test.
  unsetenv("LUMORA_DEBUG_LOG");
  ReloadDebugSink();
  // Without a data folder there is no log and nothing is written anywhere.
  EXPECT_EQ(TLogClass::GetInstance(), nullptr);
  // Without a data folder these calls neither create the instance nor fail.
  TLogClass::CreateAccessLog("x");
  TLogClass::CreateErrorLog("CopyPhotos iTunesCache: disk full");
  EXPECT_EQ(TLogClass::GetInstance(), nullptr);

  settings::SetDataDir(dir_.string());
  // An access-log call is enough to create the instance once a data folder is set, but it writes
  // no line.
  TLogClass::CreateAccessLog("x");
  TLogClass* log = TLogClass::GetInstance();
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->ErrorLogFileName(), (dir_ / "apcesp.cnt").string());
  EXPECT_FALSE(fs::exists(dir_ / "apcesp.cnt")) << "an access is not logged";
  TLogClass::CreateErrorLog("CopyPhotos iTunesCache: disk full");
  // The newline is folded into a space, and the absolute path loses its folders to "[folder]"
  // while keeping the file name.
  TLogClass::CreateErrorLog("Copy failed: /out/a.jpg: two\nlines");
  TLogClass::CreateErrorLog("Unlock: wrong backup password hunter2");
  // The write lock is released by the time each call returns.
  EXPECT_FALSE(log->WriteLock);
  const std::string text = ReadLog(dir_ / "apcesp.cnt");
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Three error calls must give exactly three lines, so no entry may spill over onto a second
  // line.
  ASSERT_EQ(lines.size(), 3u) << text;
  // Each line: the local time, then the text on one line; a text that may carry a secret is withheld.
  EXPECT_EQ(lines[0].substr(19), " CopyPhotos iTunesCache: disk full");
  // Only the stamp's separators at offsets 4 and 13 are checked, so the clock value itself never
  // matters.
  EXPECT_EQ(lines[0][4], '-');
  EXPECT_EQ(lines[0][13], ':');
  EXPECT_EQ(lines[1].substr(19), " Copy failed: [folder]/a.jpg: two lines");
  // A text that may carry a secret is replaced whole by "[withheld]", and the next check proves
  // the secret word is nowhere in the file.
  EXPECT_EQ(lines[2].substr(19), " [withheld]");
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "apcesp.cnt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the log is its owner's only";
}

TEST_F(LogClassTest, TheLogStaysBelowItsLimitAndIsNeverFollowedThroughALink) {
  settings::SetDataDir(dir_.string());
  const std::string entry(1000, 'x');
  // Each entry is 1000 bytes plus its number, the stamp and spaces, so writing three limits' worth
  // of entries forces the file to be trimmed.
  const int64_t entries = 3 * TLogClass::kMaxErrorLogBytes / 1000;
  for (int64_t i = 0; i < entries; ++i) TLogClass::CreateErrorLog(std::to_string(i) + " " + entry);
  const std::string text = ReadLog(dir_ / "apcesp.cnt");
  // Trimming keeps the file between half the limit and the whole limit.
  EXPECT_LE(static_cast<int64_t>(text.size()), TLogClass::kMaxErrorLogBytes);
  EXPECT_GE(static_cast<int64_t>(text.size()), TLogClass::kMaxErrorLogBytes / 2);
  // Whole lines only, the newest last.
  EXPECT_EQ(text.back(), '\n');
  // The spaces around the number stop a partial match, such as the last number appearing inside a
  // longer one.
  EXPECT_NE(text.find(" " + std::to_string(entries - 1) + " "), std::string::npos);
  // The oldest entry must have been trimmed away.
  EXPECT_EQ(text.find(" 0 " + entry), std::string::npos);
  // Offset 19 is the space after the first line's stamp, which shows the trim cut at a line
  // boundary and not inside a line.
  EXPECT_EQ(text.substr(19, 1), " ") << "starts at a line";
  // Any file left whose name starts with ".lumora-" would be a stray temporary file.
  EXPECT_TRUE(std::none_of(fs::directory_iterator(dir_), {}, [](const fs::directory_entry& e) {
    return e.path().filename().string().rfind(".lumora-", 0) == 0;
  })) << "no temporary file left";

  // A link in the log's place is not written through.
  fs::remove(dir_ / "apcesp.cnt");
  const fs::path elsewhere = dir_ / "elsewhere.txt";
  std::ofstream(elsewhere) << "keep";
  // A symbolic link now stands where the log goes; the error call must leave the link's target
  // untouched.
  fs::create_symlink(elsewhere, dir_ / "apcesp.cnt");
  TLogClass::CreateErrorLog("CopyAtoms: failed");
  EXPECT_EQ(ReadLog(elsewhere), "keep");
}

TEST_F(LogClassTest, ErrorTextsReachTheDeveloperSinkRedacted) {
  const fs::path sink = dir_ / "sink.txt";
  // The variable must be set before the reload, since the sink is only read again when reloaded.
  setenv("LUMORA_DEBUG_LOG", sink.c_str(), 1);
  ReloadDebugSink();
  TLogClass::CreateErrorLog("ExtractFile: cannot read Manifest.db");
  TLogClass::CreateErrorLog("Unlock: wrong backup password hunter2");
  std::ifstream in(sink);
  std::stringstream text;
  text << in.rdbuf();
  // Lines in the sink carry the "E Error Log: " prefix in front of the text.
  EXPECT_NE(text.str().find("E Error Log: ExtractFile: cannot read Manifest.db"), std::string::npos);
  EXPECT_EQ(text.str().find("hunter2"), std::string::npos);
  // The sink gets the text even though no log file is written in this folder.
  EXPECT_FALSE(fs::exists(dir_ / "apcesp.cnt"));
}

// A line keeps a file's name and the kind of its folder, never the user's folders (which name the user, their
// family, their places); it fits the log's bound however long the text; and the log is its owner's only
// whenever it is opened, also when it was left readable by others.
TEST_F(LogClassTest, LinesKeepNoFolderOfTheUsersFitTheBoundAndTheLogIsPrivate) {
  // The backup folder lies inside the save folder, so the cases show the deeper label winning over
  // its parent.
  const std::map<std::string, std::string> folders = {{"/home/anna/Pictures of Anna", "save folder"},
                                                      {"/home/anna/Pictures of Anna/Backups", "backup"},
                                                      {"/media/anna/IPOD", "device"}};
  const struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"Copy failed: /home/anna/Pictures of Anna/IMG_0005.MP4: No space left on device",
       "Copy failed: [save folder]/IMG_0005.MP4: No space left on device"},
      {"Copy failed: /home/anna/Pictures of Anna/Anna Berg/2024-06/IMG_0005.MP4: x",
       "Copy failed: [save folder]/IMG_0005.MP4: x"},  // album and person folders go too
      {"cannot read /home/anna/Pictures of Anna/Backups/00008030/ab/abcdef (gone)",
       "cannot read [backup]/abcdef (gone)"},
      {"not written: /media/anna/IPOD/DCIM/100APPLE/IMG_1.JPG", "not written: [device]/IMG_1.JPG"},
      {"cannot open /home/anna/Documents/x.txt: denied", "cannot open [folder]/x.txt: denied"},
      {"the backup does not hold CameraRollDomain/Media/DCIM/100APPLE/IMG_1.JPG",
       "the backup does not hold CameraRollDomain/Media/DCIM/100APPLE/IMG_1.JPG"},
      {"Copy Photo 1/5 and /x", "Copy Photo 1/5 and /x"},
  };
  // Expected by the cases: intermediate folders are dropped and only the file name stays; unknown
  // absolute paths become "[folder]"; relative paths and slashes without a folder part, such as
  // "1/5", stay as written.
  for (const auto& c : cases) EXPECT_EQ(RedactPaths(c.text, folders), c.line) << c.text;

  // The same through the log itself, with the folders the program names.
  settings::SetDataDir(dir_.string());
  // The name is given with a trailing slash and must still match paths written without it.
  TLogClass::NameFolder("/home/anna/Pictures of Anna/", "save folder");
  std::ofstream(dir_ / "apcesp.cnt") << "older\n";
  // The log is left readable by others before the next write, which must make it owner-only again.
  ASSERT_EQ(chmod((dir_ / "apcesp.cnt").c_str(), 0644), 0);
  TLogClass::CreateErrorLog("Copy failed: /home/anna/Pictures of Anna/IMG_0005.MP4: No space left on device");
  // A path under the data folder becomes "[data folder]", and its "scratch" subfolder is dropped
  // as well.
  TLogClass::CreateErrorLog("Copy failed: " + dir_.string() + "/scratch/pdbb.qlx: gone");
  // A path of 1.5 MiB, and a text of 1.5 MiB without one: each line stays within its bound.
  TLogClass::CreateErrorLog("Copy failed: /home/anna/" + std::string(3 << 19, 'p') + "/IMG_0006.MP4: x");
  TLogClass::CreateErrorLog("Copy failed: " + std::string(3 << 19, 'q') + ": x");
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "apcesp.cnt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a log left readable by others is its owner's again";
  const std::string text = ReadLog(dir_ / "apcesp.cnt");
  // The bound allows for the old line and each new entry with its stamp and cut-off overhead.
  EXPECT_LE(text.size(), 4 * (TLogClass::kMaxErrorLineBytes + 32));
  EXPECT_EQ(text.find("anna"), std::string::npos) << text.substr(0, 400);
  EXPECT_EQ(text.find(dir_.string()), std::string::npos);
  EXPECT_NE(text.find("[save folder]/IMG_0005.MP4: No space left on device"), std::string::npos);
  EXPECT_NE(text.find("[data folder]/pdbb.qlx: gone"), std::string::npos);
  EXPECT_NE(text.find("[folder]/IMG_0006.MP4: x"), std::string::npos);
  std::stringstream in(text);
  // The 20 extra bytes are the 19-byte stamp plus the space after it.
  for (std::string line; std::getline(in, line);) EXPECT_LE(line.size(), TLogClass::kMaxErrorLineBytes + 20);
}

}  // namespace
