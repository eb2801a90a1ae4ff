// One Lumora per user, across processes: a second Lumora started while one runs hands over to the running
// window (0x504 with wParam 0 and lParam 0), says so on its standard error and ends at once; the running one
// stays and answers its "-h" parent when it starts and closes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "mainwindow/helper_limits.h"
#include "mainwindow/instance_test_support.h"
#include "mainwindow/product.h"
#include "platform/win/instance_lock.h"
#include "platform/win/messages_test_support.h"

namespace lumora {
namespace {

using testing::StartLumora;
using testing::TProgramEnvironment;
using testing::TRecordingWindow;
using testing::WaitAnswering;

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    // One 1920 x 1080 monitor, so that the place asked for with "-p" fits.
    const std::string screens = env.Root() + "screens.json";
    testing::WriteBytes(screens, R"({"screens": [{"name": "only", "x": 0, "y": 0, "width": 1920, "height": 1080,
                                     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str(), 1);
  }
  TProgramEnvironment env;
};

// Starts Lumora with its standard error going to the file `errors` (the child inherits this process's).
pid_t StartLumoraWithErrorsTo(const std::string& errors) {
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (saved < 0 || file < 0) return -1;
  dup2(file, STDERR_FILENO);
  close(file);
  const pid_t pid = StartLumora();
  dup2(saved, STDERR_FILENO);
  close(saved);
  return pid;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(SingleInstance, SecondLumoraHandsOverAndEnds) {
  // This test plays the running instance: it holds the lock and owns the main window's class and caption.
  win::TInstanceLock lock(kProductName);
  ASSERT_TRUE(lock.Acquired()) << lock.Error();
  TRecordingWindow running(kMainWindowClass, kMainWindowCaption);
  ASSERT_NE(running.handle, 0u);

  const std::string errors = env.Root() + "second-start.txt";
  const pid_t second = StartLumoraWithErrorsTo(errors);
  ASSERT_GT(second, 0);
  int code = -1;
  ASSERT_TRUE(WaitAnswering(second, 10000, &code)) << "the second Lumora did not end";
  EXPECT_EQ(code, 0);
  ASSERT_EQ(running.received.size(), 1u);
  EXPECT_EQ(running.received[0], (std::pair<win::WPARAM, win::LPARAM>{0, 0}));
  // Whoever started it learns that Lumora already runs and was asked to the front; before, nothing was said.
  const std::string said = ReadText(errors);
  EXPECT_NE(said.find("already running"), std::string::npos) << said;
  EXPECT_NE(said.find("front"), std::string::npos) << said;
}

TEST_F(SingleInstance, RunningLumoraStaysAndTellsItsParent) {
  TRecordingWindow parent("LumoraTestParent", "parent");
  const pid_t first = StartLumora({"-p100+50", "-h" + std::to_string(parent.handle)});
  ASSERT_GT(first, 0);
  const win::HWND window = testing::WaitForWindow(kMainWindowClass, kMainWindowCaption, 15000);
  ASSERT_NE(window, 0u) << "Lumora's window did not appear";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (parent.received.empty() && std::chrono::steady_clock::now() < deadline) testing::AnswerFor(20);
  ASSERT_EQ(parent.received.size(), 1u);
  EXPECT_EQ(parent.received[0], (std::pair<win::WPARAM, win::LPARAM>{1, 0}));

  const pid_t second = StartLumora();
  int code = -1;
  ASSERT_TRUE(WaitAnswering(second, 10000, &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(win::FindWindow(kMainWindowClass, kMainWindowCaption), window);  // the first one still runs

  win::SendMessage(window, win::WM_CLOSE, 0, 0);
  ASSERT_TRUE(WaitAnswering(first, 15000, &code)) << "Lumora did not end after its window closed";
  EXPECT_EQ(code, 0);
  ASSERT_EQ(parent.received.size(), 2u);
  EXPECT_EQ(parent.received[1], (std::pair<win::WPARAM, win::LPARAM>{2, (50 << 16) | 100}));
  // The lock went with the process: the next Lumora would be the first.
  win::TInstanceLock again(kProductName);
  EXPECT_TRUE(again.Acquired());
}

// Windows of ours that are stopped (SIGSTOP of the process that owns them) cost Lumora only a notice's limit.
// A "-h" parent that does not answer is given up: Lumora starts, and closes when asked. A second start while
// the running Lumora is stopped gives up and ends with 1. Before, both waited for good.
TEST_F(SingleInstance, AStoppedParentIsGivenUpAndTheWindowClosesWhenAsked) {
  win::test::Peer parent;
  win::test::StartServer(parent, "LumoraTestParent", "parent");
  ASSERT_EQ(kill(parent.pid, SIGSTOP), 0);
  const pid_t first = StartLumora({"-h" + std::to_string(parent.hwnd)});
  ASSERT_GT(first, 0);
  const win::HWND window = testing::WaitForWindow(kMainWindowClass, kMainWindowCaption, 15000);
  ASSERT_NE(window, 0u) << "Lumora's window did not appear";
  // Its notices of the start have each had their limit.
  testing::AnswerFor(2 * kWindowNoticeMs + 500);
  EXPECT_TRUE(win::SendMessageTimeout(window, win::WM_CLOSE, 0, 0, 5000, nullptr)) << "Lumora did not answer";
  int code = -1;
  ASSERT_TRUE(WaitAnswering(first, 10000, &code)) << "Lumora did not end after its window closed";
  EXPECT_EQ(code, 0);
  kill(parent.pid, SIGCONT);
}

TEST_F(SingleInstance, ASecondStartGivesUpOnAStoppedLumora) {
  win::TInstanceLock lock(kProductName);
  ASSERT_TRUE(lock.Acquired()) << lock.Error();
  win::test::Peer running;
  win::test::StartServer(running, kMainWindowClass, kMainWindowCaption);
  ASSERT_EQ(kill(running.pid, SIGSTOP), 0);
  const pid_t second = StartLumora();
  ASSERT_GT(second, 0);
  int code = -1;
  ASSERT_TRUE(WaitAnswering(second, 5000, &code)) << "the second Lumora waited on the stopped one";
  EXPECT_EQ(code, 1);
  kill(running.pid, SIGCONT);
}

}  // namespace
}  // namespace lumora
