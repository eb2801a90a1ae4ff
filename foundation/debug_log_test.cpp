/*
 * Tests the trace sink against the environment variable, and the phrases RedactTrace keeps or
 * hides. The fixture works in a temporary directory. After each test it unsets the variable and
 * reloads the sink, so the next test starts with tracing off.
 */
#include "foundation/debug_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace lumora;

namespace {

using testsupport::ReadFile;

class DebugSinkTest : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv("LUMORA_DEBUG_LOG");
    ReloadDebugSink();
  }
  const testsupport::TempDir tmp_{"lumora-debuglog"};
  // dir_ and file_ are initialised from tmp_, which works because tmp_ is declared before them.
  const fs::path dir_ = tmp_.Path(), file_ = dir_ / "trace.txt";
};

TEST_F(DebugSinkTest, SilentUnlessSwitchedOn) {
  unsetenv("LUMORA_DEBUG_LOG");
  ReloadDebugSink();
  EXPECT_FALSE(DebugSinkEnabled());
  DebugLog("TBytesToUIntBE 1 Size Error", dlError);
  DebugLog(int32_t{42});
  DebugLog(int64_t{-7});
  // With the sink off, nothing creates the file.
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(DebugSinkTest, SinkRecordsTracesWithLevel) {
  setenv("LUMORA_DEBUG_LOG", file_.c_str(), 1);
  ReloadDebugSink();
  ASSERT_TRUE(DebugSinkEnabled());
  DebugLog("AESDecryptCBC Key Size Error 1", dlError);
  DebugLog(int64_t{9000000000});
  OutputDebugString("TBytesToHex");
  const std::string log = ReadFile(file_);
  // The level letter follows the timestamp; the 64-bit value is written in decimal.
  EXPECT_NE(log.find(" E AESDecryptCBC Key Size Error 1\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" I 9000000000\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" I TBytesToHex\n"), std::string::npos) << log;
  // The file was created with mode 0600, so group and others hold no permission bits.
  EXPECT_EQ(fs::status(file_).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST_F(DebugSinkTest, SinkNeverFollowsASymlink) {
  const fs::path target = dir_ / "elsewhere.txt";
  std::ofstream(target) << "";
  fs::create_symlink(target, file_);
  setenv("LUMORA_DEBUG_LOG", file_.c_str(), 1);
  ReloadDebugSink();
  DebugLog("text");
  // O_NOFOLLOW makes the open fail, so the sink stays off and the symlink's target stays empty.
  EXPECT_EQ(ReadFile(target), "");
}

TEST(RedactTraceTest, KeepsPhrasesAndHidesSecrets) {
  struct Case {
    std::string in, out;
  };
  // Each case pairs a trace with the exact text the sink would record for it.
  const Case cases[] = {
      {"AESDecryptCBCPkcs5Padding ValueBytesSize Size Error 2",
       "AESDecryptCBCPkcs5Padding ValueBytesSize Size Error 2"},
      {"GetExtFromMIME:image/jpeg", "GetExtFromMIME:image/jpeg"},
      {"Found GetMimeTypeDetails text/plain: /home/u/Caf\xC3\xA9.txt",
       "Found GetMimeTypeDetails text/plain: /home/u/Caf\xC3\xA9.txt"},
      {"Backup password wrong: hunter2", "[withheld]"},
      {"Keybag record WPKY 1234", "[withheld]"},
      {"passcode key", "[withheld]"},
      {"class key 00112233445566778899aabbccddeeff", "class key [redacted]"},
      {"salt q83vEjRWeJCrze8SNFZ4kA==", "salt [redacted]"},
      {std::string("raw \x01\x9F\xFF key", 11), "[withheld]"},
      {"UDID 0000-1111 ok", "UDID 0000-1111 ok"},
  };
  // Every case passes through RedactTrace directly, without a sink.
  for (const Case& c : cases) EXPECT_EQ(RedactTrace(c.in), c.out) << c.in;
}

TEST_F(DebugSinkTest, SinkAppliesRedaction) {
  setenv("LUMORA_DEBUG_LOG", file_.c_str(), 1);
  ReloadDebugSink();
  DebugLog("unlock with password secret123");
  DebugLog("key 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const std::string log = ReadFile(file_);
  // The first trace names a password, so all of it is withheld, including the value after it.
  EXPECT_EQ(log.find("secret123"), std::string::npos);
  EXPECT_EQ(log.find("0001020304"), std::string::npos);
  EXPECT_NE(log.find("[withheld]"), std::string::npos);
  // "key" alone is not a secret word, so only the 64-digit hexadecimal run is replaced.
  EXPECT_NE(log.find("key [redacted]"), std::string::npos);
}

}  // namespace
