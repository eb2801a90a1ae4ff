// The converter client against the real Zentrix: started with Lumora's token while Lumora's window exists,
// its window kept, a conversion done, stopped.
#include "converter/converter_client.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "converter/other_hosts_test_support.h"
#include "platform/programs/program_copy_test_support.h"
#include "platform/win/messages.h"
#include "platform/win/process.h"
#include "testing/heif/heif_builder.h"
#include "testing/heif/image_io.h"
#include "testing/support/runtime_environment.h"
#include "testing/support/temp_dir.h"

namespace zentrix {
namespace {

using helper::testing::TProgramCopy;
using zentrix::testing::ConvertAsOtherHost;

// Windows and settings of this test process, inherited by the converter it starts.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::RuntimeFoldersEnvironment(testsupport::RuntimeFolders::kBoth, "lumora-zxcli"));

// A loaded machine may take longer than the main window waits; the rule itself is the same.
constexpr helper::THelperLooks kPatient{100, 100, false};
constexpr unsigned kLimit = 60000;

// A picture to convert, and Lumora's window, which the converter looks for when it starts.
class ZentrixClient : public ::testing::Test {
 protected:
  void SetUp() override {
    heiffix::HevcStream stream;
    ASSERT_TRUE(heiffix::LoadAnnexB(std::string(LUMORA_HEIF_FIXTURE_DIR) + "/colour8.hevc", stream));
    ASSERT_TRUE(heiffix::WriteFileBytes(dir + "grid.heic", heiffix::MakeGridFile(stream, 2, 2, 100, 128, {})));
    win::RegisterClass({kHostWindowClass, win::DefWindowProc});
    host = win::CreateWindow(kHostWindowClass, HostWindowTitle(TConverterHost::chLumora));
    ASSERT_NE(host, 0u);
  }
  void TearDown() override { win::DestroyWindow(host); }
  const testsupport::TempDir work{"lumora-zxcli"};
  const std::string dir = work.Path() + "/";
  win::HWND host = 0;
};

TEST_F(ZentrixClient, StartsConvertsAndStops) {
  TProgramCopy program(kZentrixProgramName);
  TZentrixClient client(program.Path(), program.Folder(), kPatient);
  EXPECT_FALSE(ConvertAsOtherHost(client.Window(), ZENTRIX_HEIC_TO_JPEG, dir + "grid.heic", dir + "none.jpg", kLimit))
      << "no converter yet";
  const win::HWND window = client.GetWindow();
  ASSERT_NE(window, 0u);
  EXPECT_EQ(client.GetWindow(), window);
  TZentrixClient other(program.Path(), program.Folder(), kPatient);
  EXPECT_EQ(other.GetWindow(), window) << "a running converter is found, not started again";

  ASSERT_TRUE(
      ConvertAsOtherHost(client.Window(), ZENTRIX_HEIC_TO_JPEG, dir + "grid.heic", dir + "grid.heic.jpg", kLimit));
  heiffix::TestImage image;
  ASSERT_TRUE(heiffix::ReadJpeg(dir + "grid.heic.jpg", image)) << "the file is there when the send returns";
  EXPECT_EQ(image.width, 100u);
  EXPECT_EQ(image.height, 128u);
  EXPECT_FALSE(ConvertAsOtherHost(client.Window(), ZENTRIX_HEIC_TO_JPEG, dir + std::string(kMaxPayloadBytes, 'x'),
                                  dir + "long.jpg", kLimit));

  // Into a copy's folder: only the very folder the copy holds, and the caller learns of a refusal.
  const rtl::TFileHandle held = rtl::OpenFile(dir, O_RDONLY | O_DIRECTORY);
  const TZentrixClient::TCopyFolder folder{dir, rtl::FolderIdentityOf(held)};
  win::LRESULT result = -1;
  ASSERT_TRUE(TZentrixClient::Convert(window, ZENTRIX_HEIC_TO_JPEG, dir + "grid.heic", dir + "copy.jpg", kLimit, folder,
                                      &result));
  EXPECT_EQ(result, kConvertDone);
  EXPECT_TRUE(heiffix::ReadJpeg(dir + "copy.jpg", image));
  ASSERT_TRUE(std::filesystem::create_directory(dir + "other"));
  ASSERT_TRUE(TZentrixClient::Convert(window, ZENTRIX_HEIC_TO_JPEG, dir + "grid.heic", dir + "other/copy.jpg", kLimit,
                                      {dir + "other/", folder.identity}, &result));
  EXPECT_EQ(result, kConvertFolderRefused);
  EXPECT_TRUE(std::filesystem::is_empty(dir + "other"));

  client.Stop();
  EXPECT_EQ(client.Window(), 0u);
  EXPECT_EQ(win::FindWindow(kZentrixWindowClass, kZentrixWindowTitle), 0u);
  for (int i = 0; i < 100 && win::IsProcessRunning(program.Name()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(win::IsProcessRunning(program.Name()));
  EXPECT_FALSE(ConvertAsOtherHost(client.Window(), ZENTRIX_HEIC_TO_JPEG, dir + "grid.heic", dir + "after.jpg", kLimit));
}

// A converter that stalls (stopped, as a decode that never ends would leave it) is given up after the limit;
// one that died is started again at the next request instead of its dead window being used.
TEST_F(ZentrixClient, AStalledConverterTimesOutAndADeadOneIsStartedAgain) {
  TProgramCopy program(kZentrixProgramName);
  TZentrixClient client(program.Path(), program.Folder(), kPatient);
  const win::HWND first = client.GetWindow();
  ASSERT_NE(first, 0u);
  const pid_t pid = program.RunningPid();
  ASSERT_GT(pid, 0);

  ::kill(pid, SIGSTOP);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ConvertAsOtherHost(client.Window(), ZENTRIX_HEIC_TO_JPEG, dir + "grid.heic", dir + "stalled.jpg", 300));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ::kill(pid, SIGCONT);

  win::KillProcessByName(program.Name());
  for (int i = 0; i < 100 && win::IsWindow(first); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const win::HWND second = client.GetWindow();
  ASSERT_NE(second, 0u) << "started again";
  EXPECT_NE(second, first);
  EXPECT_TRUE(ConvertAsOtherHost(client.Window(), ZENTRIX_HEIC_TO_JPEG, dir + "grid.heic", dir + "again.jpg", kLimit));
  heiffix::TestImage image;
  EXPECT_TRUE(heiffix::ReadJpeg(dir + "again.jpg", image));
  client.Stop();
}

}  // namespace
}  // namespace zentrix
