#include "foundation/log_class.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/common_controller.h"
#include "foundation/debug_log.h"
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

TEST_F(LogClassTest, NeedsTheDataFolderAndNeverWritesTheLogFile) {
  unsetenv("LUMORA_DEBUG_LOG");
  ReloadDebugSink();
  EXPECT_EQ(TLogClass::GetInstance(), nullptr);
  TLogClass::CreateAccessLog("x");
  EXPECT_EQ(TLogClass::GetInstance(), nullptr);

  TCommonController::GetInstance()->SetString("DataDir", dir_.string());
  TLogClass::CreateErrorLog("CopyPhotos iTunesCache: disk full");
  TLogClass* log = TLogClass::GetInstance();
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(TLogClass::GetInstance(), log);
  EXPECT_FALSE(log->WriteLock);
  EXPECT_EQ(log->ErrorLogFileName(), (dir_ / "apcesp.cnt").string());
  TLogClass::CreateErrorLog("CopyPhotos iTunesCache: disk full");
  TLogClass::CreateAccessLog("x");
  EXPECT_FALSE(fs::exists(dir_ / "apcesp.cnt"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 0);
}

TEST_F(LogClassTest, ErrorTextsReachTheDeveloperSinkOnly) {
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
