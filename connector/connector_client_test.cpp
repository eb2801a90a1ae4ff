// The connector client against the real Ostlink on a simulated device: started when missing, found when
// running, its requests handled, stopped.
#include "connector/connector_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/mobiledevice/simulated_device.h"
#include "platform/mobiledevice/simulated_device_test_support.h"
#include "platform/programs/program_copy_test_support.h"
#include "platform/win/process.h"
#include "testing/support/runtime_environment.h"
#include "testing/support/temp_dir.h"

namespace ostlink {
namespace {

using helper::testing::TProgramCopy;

// Windows and settings of this test process, inherited by the connector it starts.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::RuntimeFoldersEnvironment(testsupport::RuntimeFolders::kBoth, "lumora-conncli"));

// Lumora's main window as far as the connector can tell: it records the codes of the reports.
class THost {
 public:
  THost() {
    win::WNDCLASS wc;
    wc.lpszClassName = kHostWindowClass;
    wc.lpfnWndProc = [this](win::HWND h, win::UINT msg, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
      if (msg != win::WM_COPYDATA) return win::DefWindowProc(h, msg, w, l);
      const auto* cds = reinterpret_cast<const win::COPYDATASTRUCT*>(l);
      reports.push_back({static_cast<win::DWORD>(cds->dwData), DecodeReportText(*cds)});
      return 0;
    };
    win::RegisterClass(wc);
    FWindow = win::CreateWindow(kHostWindowClass, kHostWindowTitle);
  }
  ~THost() {
    win::DestroyWindow(FWindow);
    win::UnregisterClass(kHostWindowClass);
  }
  // Handles reports until one of that code has come.
  const std::string* WaitFor(win::DWORD code, int seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      win::ProcessPendingMessages();
      for (const auto& [c, text] : reports)
        if (c == code) return &text;
      if (std::chrono::steady_clock::now() > deadline) return nullptr;
      pollfd pfd{win::MessageQueueFd(), POLLIN, 0};
      poll(&pfd, 1, 20);
    }
  }
  std::vector<std::pair<win::DWORD, std::string>> reports;

 private:
  win::HWND FWindow = 0;
};

// A loaded machine may take longer than the main window waits; the rule itself is the same.
constexpr helper::THelperLooks kPatient{100, 100, false};

TEST(OstlinkClient, StartsSendsAndStops) {
  md::TSimulatedDeviceFolder devices;
  devices.AddPlainDevice("dev1");
  devices.WriteFile("dev1", "PhotoData/Photos.sqlite", "library");
  const testsupport::TempDir dataFolder("lumora-conncli-data");
  const std::string data = dataFolder.Path() + "/";
  THost host;
  TProgramCopy program(kConnectorProgram);
  TOstlinkClient client(program.Path(), program.Folder(), kPatient);
  EXPECT_FALSE(client.Send(OSTLINK_DATA_FOLDER, data)) << "no connector yet";

  setenv(md::kSimulatedDevicesVariable, devices.Root().c_str(), 1);
  const win::HWND window = client.GetWindow();
  unsetenv(md::kSimulatedDevicesVariable);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(host.WaitFor(OSTLINK_DEVICE_ARRIVED));
  TOstlinkClient again(program.Path(), program.Folder(), kPatient);
  EXPECT_EQ(again.GetWindow(), window) << "a running connector is found, not started again";

  EXPECT_TRUE(client.Send(OSTLINK_DATA_FOLDER, data));
  EXPECT_FALSE(client.Send(OSTLINK_DATA_FOLDER, std::string(kMaxRequestBytes + 1, 'x')));
  // 202 from a worker thread, while this thread handles the reports.
  std::thread worker([window] { TOstlinkClient::SendWithoutPayload(window, OSTLINK_READ_PHOTO_LIBRARY); });
  const std::string* list = host.WaitFor(OSTLINK_FILE_LIST);
  worker.join();
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, "filelist1#");
  EXPECT_EQ(testsupport::ReadFile(data + "pdsq.qlx"), "library");

  client.Stop();
  EXPECT_EQ(client.Window(), 0u);
  EXPECT_EQ(win::FindWindow(kConnectorWindowClass, kConnectorWindowTitle), 0u);
  for (int i = 0; i < 100 && win::IsProcessRunning(program.Name()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(win::IsProcessRunning(program.Name()));
  EXPECT_FALSE(client.Send(OSTLINK_DATA_FOLDER, data));
}

TEST(OstlinkClient, MissingProgramGivesNoWindow) {
  TOstlinkClient client("/nonexistent/Ostlink-none", "/", {2, 10, false});
  EXPECT_EQ(client.GetWindow(), 0u);
  client.Stop();
  EXPECT_EQ(client.Window(), 0u);
}

}  // namespace
}  // namespace ostlink
