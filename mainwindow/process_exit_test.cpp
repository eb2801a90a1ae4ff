// The real Lumora ended in the middle of its work (closed, or killed) leaves no helper program behind: here
// while it reads a connected (simulated) device, the connector at work. Every process
// this run started carries its scratch environment, so what is left of it is found by that. And each helper,
// started as its client starts it, ends with the process that started it however early that ends, and only then.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "connector/connector_protocol.h"
#include "converter/converter_protocol.h"
#include "mainwindow/instance_test_support.h"
#include "mainwindow/product.h"
#include "platform/mobiledevice/simulated_device.h"
#include "platform/mobiledevice/simulated_device_test_support.h"
#include "platform/programs/helper_client.h"
#include "platform/programs/kelvex/kelvex_protocol.h"
#include "platform/rtl/file_io.h"
#include "testing/scenario/sources.h"

namespace lumora {
namespace {

using testing::AnswerFor;
using testing::StartLumora;
using testing::TProgramEnvironment;
using testing::TRecordingWindow;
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
// itself; killed, it cannot, and each helper sees its host go and ends by itself within a few seconds. Closed
// while it still starts (its window is made first, the connector and the rest after it), it ends as well:
// before, that close was handled within the start's own pumping, before the program's loop ran, where the
// toolkit's quit does nothing, and Lumora stayed, hidden, until it was killed. The three run one after another:
// a Lumora that closes ends every connector of the user by its file name.
TEST(ProcessExit, LumoraEndedWhileReadingADeviceLeavesNoHelper) {
  enum TEnding { eClosedWhileStarting, eClosed, eKilled };
  for (const TEnding ending : {eClosedWhileStarting, eClosed, eKilled}) {
    SCOPED_TRACE(ending == eClosedWhileStarting ? "closed while starting" : ending == eClosed ? "closed" : "killed");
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
    if (ending != eClosedWhileStarting) {
      ASSERT_NE(WaitForWindow("lumoraconnecter", "lumoraconnecter", 20000), 0u) << "the connector did not start";
      AnswerFor(300);
    }
    int code = -1;
    if (ending == eKilled) {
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

// The helpers as Lumora starts them: program file, start token, window.
struct THelper {
  const char* program;
  std::string token;
  const char* windowClass;
  const char* windowTitle;
};

std::vector<THelper> Helpers() {
  return {{"Ostlink", ostlink::ConnectorStartToken(), ostlink::kConnectorWindowClass, ostlink::kConnectorWindowTitle},
          {"Zentrix", zentrix::StartToken(zentrix::TConverterHost::chLumora), zentrix::kZentrixWindowClass,
           zentrix::kZentrixWindowTitle},
          {"Kelvex", kelvex::kKelvexStartToken, kelvex::kKelvexWindowName, kelvex::kKelvexWindowName}};
}

// Gone from /proc, or a zombie that its new parent has not reaped (not every container's first process reaps).
bool ProcessEnded(pid_t pid) {
  std::string stat;
  if (!rtl::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", stat)) return true;
  const std::size_t state = stat.rfind(')') + 2;
  return state < stat.size() && (stat[state] == 'Z' || stat[state] == 'X');
}

// A scratch environment with Lumora's window (this test's), which Ostlink and Zentrix take for their host's,
// and no device.
struct THelperEnvironment {
  TProgramEnvironment env;
  md::TSimulatedDeviceFolder devices{env.Root() + "devices"};
  testsupport::ScopedEnv simulated{md::kSimulatedDevicesVariable, devices.Root()};
  TRecordingWindow lumoraWindow{kMainWindowClass, kMainWindowCaption};

  // A copy of the helper's program under a file name of its own: helpers are ended by file name, and other
  // tests running meanwhile end theirs.
  std::string HelperPath(const THelper& helper) const {
    const char* bin = std::getenv("LUMORA_BIN_DIR");
    const std::string copy = env.Root() + helper.program + ".watched";
    std::error_code error;
    std::filesystem::copy_file(std::string(bin ? bin : ".") + "/" + helper.program, copy,
                               std::filesystem::copy_options::skip_existing, error);
    return copy;
  }
};

// A host that ends in its first moments, before its helper has begun to watch: the helper is adopted by
// another process at once, and still ends within 3 s, although the host's window is still there.
TEST(ProcessExit, AHelperWhoseStarterEndsAtOnceEndsWithinThreeSeconds) {
  THelperEnvironment scratch;
  ASSERT_NE(scratch.lumoraWindow.handle, 0u);
  for (const THelper& helper : Helpers()) {
    SCOPED_TRACE(helper.program);
    const std::string report = scratch.env.Root() + helper.program + ".pid";
    const pid_t starter = win::StartProcess(PROCESS_EXIT_TEST_STARTER,
                                            {scratch.HelperPath(helper), helper.token, report}, "", win::SW_HIDE);
    ASSERT_GT(starter, 0);
    int code = -1;
    ASSERT_TRUE(WaitAnswering(starter, 10000, &code));
    ASSERT_EQ(code, 0);
    const auto starterEnded = std::chrono::steady_clock::now();
    std::string text;
    ASSERT_TRUE(rtl::ReadWholeFile(report, text));
    const pid_t pid = std::stoi(text);
    bool ended = false;
    while (!(ended = ProcessEnded(pid)) && std::chrono::steady_clock::now() - starterEnded < std::chrono::seconds(3))
      AnswerFor(20);
    EXPECT_TRUE(ended) << helper.program << " outlived the process that started it by more than 3 s";
    if (!ended) ::kill(pid, SIGKILL);
  }
}

// A helper that has run out of descriptors cannot look at its host: that is no sign that the host has gone.
// Here every look fails for several of its turns; the helper stays, and answers once it has descriptors again.
TEST(ProcessExit, AHelperAtItsDescriptorLimitStaysUpWhileItsHostLives) {
  THelperEnvironment scratch;
  ASSERT_NE(scratch.lumoraWindow.handle, 0u);
  for (const THelper& helper : Helpers()) {
    SCOPED_TRACE(helper.program);
    helper::THelperClient client({helper.windowClass, helper.windowTitle, scratch.HelperPath(helper), "", helper.token,
                                  helper::THelperLooks{100, 100}});
    const win::HWND window = client.Start();
    ASSERT_NE(window, 0u);
    const auto pid = static_cast<pid_t>(win::GetWindowThreadProcessId(window, nullptr));
    ASSERT_GT(pid, 0);
    rlimit saved{};
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, nullptr, &saved), 0);
    const rlimit none{0, saved.rlim_max};
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &none, nullptr), 0);
    AnswerFor(2500);  // five looks of its watch
    EXPECT_FALSE(ProcessEnded(pid)) << helper.program << " took a look that failed for its host's end";
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &saved, nullptr), 0);
    EXPECT_TRUE(win::IsWindow(window));
    client.Stop();
  }
}

}  // namespace
}  // namespace lumora
