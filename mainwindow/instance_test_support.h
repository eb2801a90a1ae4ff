#pragma once
// Running the real Lumora from tests: a scratch environment shared with the child processes (runtime
// folder of the message layer, settings, data and home), starting and waiting while this test's own
// windows go on answering.
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "mainwindow/logic_test_support.h"
#include "platform/win/messages.h"
#include "platform/win/process.h"
#include "testing/support/scoped_env.h"

namespace lumora::testing {

// Points this process, and every program it starts, at folders of a scratch root.
class TProgramEnvironment {
 public:
  TProgramEnvironment() {
    testsupport::UseScratchUser(root_.Path());
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  }
  const std::string& Root() const { return root_.Path(); }

 private:
  TScratchFolder root_;
};

inline std::string LumoraProgram() {
  const char* bin = std::getenv("LUMORA_BIN_DIR");
  return std::string(bin ? bin : ".") + "/Lumora";
}

inline pid_t StartLumora(const std::vector<std::string>& args = {}) {
  return win::StartProcess(LumoraProgram(), args, "", win::SW_SHOWNORMAL);
}

// Waits for the child to end while this thread's windows keep answering; false after timeoutMs.
inline bool WaitAnswering(pid_t pid, int timeoutMs, int* exitCode) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    win::ProcessPendingMessages();
    if (win::WaitForProcess(pid, 10, exitCode)) return true;
  }
  return false;
}

// Waits until a window of that class and caption can be found; 0 after timeoutMs.
inline win::HWND WaitForWindow(const char* className, const char* caption, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (const win::HWND h = win::FindWindow(className, caption)) return h;
    win::ProcessPendingMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

// Lets this thread's windows answer for a moment.
inline void AnswerFor(int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    win::ProcessPendingMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A window of the test that records the 0x504 messages it is sent.
class TRecordingWindow {
 public:
  TRecordingWindow(const char* className, const char* caption) : class_(className) {
    win::RegisterClass({className, [this](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
                          if (m == 0x504) received.push_back({w, l});
                          return win::DefWindowProc(h, m, w, l);
                        }});
    handle = win::CreateWindow(className, caption);
  }
  ~TRecordingWindow() {
    win::DestroyWindow(handle);
    win::UnregisterClass(class_);
  }
  win::HWND handle = 0;
  std::vector<std::pair<win::WPARAM, win::LPARAM>> received;

 private:
  std::string class_;
};

}  // namespace lumora::testing
