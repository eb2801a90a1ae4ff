// The real Lumora ended in the middle of its work (closed, or killed) leaves no helper program behind: here
// while it reads a connected (simulated) device, the connector at work. Every process
// this run started carries its scratch environment, so what is left of it is found by that.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "mainwindow/instance_test_support.h"
#include "mainwindow/product.h"
#include "platform/mobiledevice/simulated_device.h"
#include "platform/mobiledevice/simulated_device_test_support.h"
#include "testing/scenario/sources.h"

namespace lumora {
namespace {

using testing::AnswerFor;
using testing::StartLumora;
using testing::TProgramEnvironment;
using testing::WaitAnswering;
using testing::WaitForWindow;

// Processes other than this one whose environment names the scratch root.
std::vector<std::string> ProcessesOfThisRun(const std::string& root) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || std::stol(pid) == getpid()) continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
    if (text.find(root) == std::string::npos) continue;
    std::error_code unreadable;
    found.push_back(pid + " " + std::filesystem::read_symlink(entry.path() / "exe", unreadable).filename().string());
  }
  return found;
}

// Lumora ended while it reads a connected (simulated) device leaves no helper behind: closed, it ends them
// itself; killed, it cannot, and each helper sees its host go and ends by itself within a few seconds.
TEST(ProcessExit, LumoraEndedWhileReadingADeviceLeavesNoHelper) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "closed");
    TProgramEnvironment env;
    md::TSimulatedDeviceFolder devices(env.Root() + "devices");
    scenario::TScenarioOptions library;
    library.assets = 3000;  // a read that takes a moment
    scenario::WriteSimulatedDevice(devices, scenario::MakeScenario(library));
    testsupport::ScopedEnv simulated(md::kSimulatedDevicesVariable, devices.Root());

    const pid_t lumora = StartLumora();
    ASSERT_GT(lumora, 0);
    // A Lumora that did not end is not left running after the test.
    struct TEnd {
      pid_t pid;
      ~TEnd() {
        if (win::TerminateProcess(pid)) win::WaitForProcess(pid, 5000);
      }
    } end{lumora};
    const win::HWND window = WaitForWindow(kMainWindowClass, kMainWindowCaption, 20000);
    ASSERT_NE(window, 0u) << "Lumora's window did not appear";
    ASSERT_NE(WaitForWindow("lumoraconnecter", "lumoraconnecter", 20000), 0u) << "the connector did not start";
    AnswerFor(300);
    int code = -1;
    if (killed) {
      ASSERT_EQ(::kill(lumora, SIGKILL), 0);
      ASSERT_TRUE(WaitAnswering(lumora, 10000, &code)) << "Lumora did not end";
    } else {
      // The desktop's close, whatever the window is doing.
      win::PostMessage(window, win::WM_CLOSE, 0, 0);
      ASSERT_TRUE(WaitAnswering(lumora, 30000, &code)) << "Lumora did not end";
      EXPECT_EQ(code, 0);
    }
    std::vector<std::string> left;
    for (int i = 0; i < 120 && !(left = ProcessesOfThisRun(env.Root())).empty(); ++i) AnswerFor(50);
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
  }
}

}  // namespace
}  // namespace lumora
