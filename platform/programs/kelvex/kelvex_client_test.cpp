// The Kelvex client against the real decoder: found or started, latched after a failed start, stopped, and
// its requests answered.
#include "platform/programs/kelvex/kelvex_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/programs/program_copy_test_support.h"
#include "platform/win/process.h"
#include "testing/catalogue/catalogue_fixtures.h"
#include "testing/support/runtime_environment.h"

namespace lumora::kelvex {
namespace {

namespace fs = std::filesystem;
using helper::testing::TProgramCopy;

// Windows of this test stay apart from those of other test processes.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(
    new testsupport::RuntimeFoldersEnvironment(testsupport::RuntimeFolders::kRuntime, "lumora-kvxcli"));

// A loaded machine may take longer than the main window waits; the rule itself is the same.
constexpr helper::THelperLooks kPatient{50, 100, true};

TEST(KelvexClient, StartsFindsDecodesAndStops) {
  TProgramCopy program(kKelvexProgramName);
  const std::string file = program.Folder() + "pscq.qlx";
  const TBitmapRGB picture = testing::MakeTestPicture(120, 120, 4, true);
  ASSERT_TRUE(testing::WriteFile(file, testing::EncodeAstcRecord(picture)));

  TKelvexClient client(program.Path(), program.Folder(), kPatient);
  EXPECT_EQ(client.Window(), 0u);
  const win::HWND window = client.GetWindow();
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(win::IsProcessRunning(program.Name()));
  EXPECT_EQ(client.GetWindow(), window) << "the known window is kept";
  TKelvexClient other(program.Path(), program.Folder(), kPatient);
  EXPECT_EQ(other.GetWindow(), window) << "a running decoder is found, not started again";

  EXPECT_EQ(client.Request(KELVEX_OPEN_FILE, file), kKelvexReplyOk);
  EXPECT_EQ(client.Request(KELVEX_DECODE_RECORD, "0|14428"), kKelvexReplyOk);
  std::string answer;
  ASSERT_TRUE(TKelvexClient::ReadAnswer(window, answer));
  EXPECT_EQ(answer.substr(0, 2), "Qk");  // base64 of "BM…", a BMP file
  EXPECT_EQ(win::FindWindow(kKelvexWindowName, kKelvexWindowName), 0u) << "the caption now holds the answer";
  EXPECT_GT(client.Request(KELVEX_DECODE_RECORD, "14428|14428"), 0) << "past the end of the file";
  EXPECT_EQ(client.Request(KELVEX_CLOSE_FILE, ""), kKelvexReplyOk);

  client.Stop();
  EXPECT_EQ(client.Window(), 0u);
  EXPECT_EQ(win::FindWindow(kKelvexWindowName, kKelvexWindowName), 0u);
  for (int i = 0; i < 100 && win::IsProcessRunning(program.Name()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(win::IsProcessRunning(program.Name()));
  EXPECT_EQ(TKelvexClient::Request(window, KELVEX_CLOSE_FILE, ""), kKelvexReplyNoAnswer);

  // Started again after a stop.
  ASSERT_NE(client.GetWindow(), 0u);
  client.Stop();
}

// A start whose window never appears is not tried again until Stop.
TEST(KelvexClient, FailedStartIsLatchedUntilStop) {
  TProgramCopy program(kKelvexProgramName);
  const std::string missing = program.Path() + "-late";
  TKelvexClient client(missing, program.Folder(), kPatient);
  EXPECT_EQ(client.GetWindow(), 0u);
  EXPECT_TRUE(client.StartFailed());
  fs::copy_file(program.Path(), missing);  // the decoder is there now, but the failure stays latched
  EXPECT_EQ(client.GetWindow(), 0u);
  client.Stop();
  EXPECT_FALSE(client.StartFailed());
  EXPECT_NE(client.GetWindow(), 0u);
  client.Stop();
  EXPECT_EQ(win::FindWindow(kKelvexWindowName, kKelvexWindowName), 0u);
}

// A window of the decoder's class that no process of the decoder's name owns: Stop gives up after its bound
// and forgets the window, and the client's end stops nothing else.
TEST(KelvexClient, StopIsBoundedWhenTheWindowIsNotTheDecoders) {
  win::RegisterClass({kKelvexWindowName, win::DefWindowProc});
  const win::HWND impostor = win::CreateWindow(kKelvexWindowName, kKelvexWindowName);
  ASSERT_NE(impostor, 0u);
  {
    TProgramCopy program(kKelvexProgramName);
    TKelvexClient client(program.Path(), program.Folder(), kPatient);
    EXPECT_EQ(client.GetWindow(), impostor);
    const auto start = std::chrono::steady_clock::now();
    client.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(client.Window(), 0u);
  }
  EXPECT_TRUE(win::IsWindow(impostor));
  win::DestroyWindow(impostor);
  win::UnregisterClass(kKelvexWindowName);
}

}  // namespace
}  // namespace lumora::kelvex
