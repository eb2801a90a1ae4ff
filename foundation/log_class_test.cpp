#include "foundation/log_class.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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
  void TearDown() override {
    TLogClass::FreeInstance();
    TCommonController::FreeInstance();
    unsetenv("LUMORA_DEBUG_LOG");
    ReloadDebugSink();
  }
  const testsupport::TempDir tmp_{"lumora-logclass"};
  const fs::path dir_ = tmp_.Path();
};

std::string ReadLog(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(LogClassTest, ErrorsAreWrittenToTheLogInTheDataFolder) {
  unsetenv("LUMORA_DEBUG_LOG");
  ReloadDebugSink();
  // Without a data folder there is no log and nothing is written anywhere.
  EXPECT_EQ(TLogClass::GetInstance(), nullptr);
  TLogClass::CreateAccessLog("x");
  TLogClass::CreateErrorLog("CopyPhotos iTunesCache: disk full");
  EXPECT_EQ(TLogClass::GetInstance(), nullptr);

  settings::SetDataDir(dir_.string());
  TLogClass::CreateAccessLog("x");
  TLogClass* log = TLogClass::GetInstance();
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->ErrorLogFileName(), (dir_ / "apcesp.cnt").string());
  EXPECT_FALSE(fs::exists(dir_ / "apcesp.cnt")) << "an access is not logged";
  TLogClass::CreateErrorLog("CopyPhotos iTunesCache: disk full");
  TLogClass::CreateErrorLog("Copy failed: /out/a.jpg: two\nlines");
  TLogClass::CreateErrorLog("Unlock: wrong backup password hunter2");
  EXPECT_FALSE(log->WriteLock);
  const std::string text = ReadLog(dir_ / "apcesp.cnt");
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << text;
  // Each line: the local time, then the text on one line; a text that may carry a secret is withheld.
  EXPECT_EQ(lines[0].substr(19), " CopyPhotos iTunesCache: disk full");
  EXPECT_EQ(lines[0][4], '-');
  EXPECT_EQ(lines[0][13], ':');
  EXPECT_EQ(lines[1].substr(19), " Copy failed: /out/a.jpg: two lines");
  EXPECT_EQ(lines[2].substr(19), " [withheld]");
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "apcesp.cnt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the log is its owner's only";
}

TEST_F(LogClassTest, TheLogStaysBelowItsLimitAndIsNeverFollowedThroughALink) {
  settings::SetDataDir(dir_.string());
  const std::string entry(1000, 'x');
  const int64_t entries = 3 * TLogClass::kMaxErrorLogBytes / 1000;
  for (int64_t i = 0; i < entries; ++i) TLogClass::CreateErrorLog(std::to_string(i) + " " + entry);
  const std::string text = ReadLog(dir_ / "apcesp.cnt");
  EXPECT_LE(static_cast<int64_t>(text.size()), TLogClass::kMaxErrorLogBytes);
  EXPECT_GE(static_cast<int64_t>(text.size()), TLogClass::kMaxErrorLogBytes / 2);
  // Whole lines only, the newest last.
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.find(" " + std::to_string(entries - 1) + " "), std::string::npos);
  EXPECT_EQ(text.find(" 0 " + entry), std::string::npos);
  EXPECT_EQ(text.substr(19, 1), " ") << "starts at a line";
  EXPECT_TRUE(std::none_of(fs::directory_iterator(dir_), {}, [](const fs::directory_entry& e) {
    return e.path().filename().string().rfind(".lumora-", 0) == 0;
  })) << "no temporary file left";

  // A link in the log's place is not written through.
  fs::remove(dir_ / "apcesp.cnt");
  const fs::path elsewhere = dir_ / "elsewhere.txt";
  std::ofstream(elsewhere) << "keep";
  fs::create_symlink(elsewhere, dir_ / "apcesp.cnt");
  TLogClass::CreateErrorLog("CopyAtoms: failed");
  EXPECT_EQ(ReadLog(elsewhere), "keep");
}

TEST_F(LogClassTest, ErrorTextsReachTheDeveloperSinkRedacted) {
  const fs::path sink = dir_ / "sink.txt";
  setenv("LUMORA_DEBUG_LOG", sink.c_str(), 1);
  ReloadDebugSink();
  TLogClass::CreateErrorLog("ExtractFile: cannot read Manifest.db");
  TLogClass::CreateErrorLog("Unlock: wrong backup password hunter2");
  std::ifstream in(sink);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("E Error Log: ExtractFile: cannot read Manifest.db"), std::string::npos);
  EXPECT_EQ(text.str().find("hunter2"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "apcesp.cnt"));
}

}  // namespace
