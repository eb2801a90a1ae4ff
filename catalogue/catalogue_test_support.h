#pragma once
// Shared piece of the catalogue tests: a test window standing in for the main window that counts the
// progress messages.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "catalogue/idevice.h"
#include "foundation/shared_settings.h"
#include "platform/win/messages.h"

namespace lumora::testing {

// A window registered as the main window ("TFormMain_Handle") that counts progress messages; OnStep runs
// inside each step message, as the main window's handler would.
class ProgressWindow {
 public:
  ProgressWindow() {
    static int serial = 0;
    className_ = "TestProgress" + std::to_string(++serial);
    win::WNDCLASS wc;
    wc.lpszClassName = className_;
    wc.lpfnWndProc = [this](win::HWND h, win::UINT msg, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
      if (msg == WM_CATALOGUE_PROGRESS_MAX) {
        ++maxMessages;
        max = static_cast<int64_t>(w);
        return 0;
      }
      if (msg == WM_CATALOGUE_PROGRESS_STEP) {
        steps += static_cast<int64_t>(w);
        if (OnStep) OnStep();
        return 0;
      }
      return win::DefWindowProc(h, msg, w, l);
    };
    win::RegisterClass(wc);
    hwnd = win::CreateWindow(className_, "progress");
    settings::SetMainFormHandle(static_cast<int32_t>(hwnd));
  }
  ~ProgressWindow() {
    settings::SetMainFormHandle(0);
    win::DestroyWindow(hwnd);
    win::UnregisterClass(className_);
  }

  win::HWND hwnd = 0;
  int maxMessages = 0;
  int64_t max = -1;
  int64_t steps = 0;
  std::function<void()> OnStep;

 private:
  std::string className_;
};

}  // namespace lumora::testing
