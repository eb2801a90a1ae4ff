#include "foundation/gui/gui_pump.h"

#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/process_messages.h"
#include "platform/vcl/timers.h"
#include "platform/win/messages.h"
#include "testing/support/runtime_environment.h"

namespace lumora {
namespace {

// The windows of these tests live in a runtime folder of this test process.
const auto* const kRuntime = ::testing::AddGlobalTestEnvironment(
    new testsupport::RuntimeFoldersEnvironment(testsupport::RuntimeFolders::kRuntime, "lumora-pumptest"));

struct GuiPump : ::testing::Test {
  GuiPump() { InstallGuiProcessMessagesHook(); }
  ~GuiPump() override { SetProcessMessagesHook(nullptr); }
};

// Long work on the GUI thread that pumps now and then, as key derivation and the copy loops do.
template <typename Done>
void PumpedWork(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    volatile unsigned x = 0;
    for (int i = 0; i < 20000; ++i) x = x + i;  // a slice of the work
    ProcessMessages();
  }
}

TEST_F(GuiPump, TimersFireAndWindowMessagesAreAnsweredWhileWorkPumps) {
  int ticks = 0;
  vcl::TTimer timer(nullptr, false);
  timer.SetInterval(5);
  timer.OnTimer = [&](vcl::TObject*) { ++ticks; };
  timer.SetEnabled(true);
  ASSERT_TRUE(win::RegisterClass({"TPumpHost", [](win::HWND h, win::UINT msg, win::WPARAM w, win::LPARAM l) {
                                    if (msg == win::WM_USER + 1) return static_cast<win::LRESULT>(w * 2);
                                    return win::DefWindowProc(h, msg, w, l);
                                  }}));
  const win::HWND host = win::CreateWindow("TPumpHost", "pump host");
  ASSERT_NE(host, 0u);
  std::atomic<win::LRESULT> answer{0};
  std::atomic<bool> answered{false};
  std::thread sender([&] {
    answer = win::SendMessage(host, win::WM_USER + 1, 21, 0);
    answered = true;
  });
  PumpedWork([&] { return answered && ticks >= 3; });
  sender.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(answer, 42);
  EXPECT_GE(ticks, 3);
  win::DestroyWindow(host);
  win::UnregisterClass("TPumpHost");
}

// A handler run by the pump may pump again; nesting stops at a fixed depth instead of growing the stack
// for ever, and every handler still runs.
TEST_F(GuiPump, HandlersMayPumpAgain) {
  int calls = 0, depth = 0, deepest = 0;
  std::function<void()> dive = [&] {
    ++calls;
    deepest = std::max(deepest, ++depth);
    if (calls < 100) QTimer::singleShot(0, dive);
    ProcessMessages();
    --depth;
  };
  QTimer::singleShot(0, dive);
  PumpedWork([&] { return calls >= 100 && depth == 0; });
  EXPECT_EQ(calls, 100);
  EXPECT_EQ(depth, 0);
  EXPECT_GT(deepest, 1);
  EXPECT_LE(deepest, kMaxPumpDepth);
}

}  // namespace
}  // namespace lumora
