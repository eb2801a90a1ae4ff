#pragma once
// Shared pieces of the catalogue tests: a private runtime folder for windows, a temporary folder, and a test
// window standing in for the main window that counts the progress messages.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>

#include "catalogue/idevice.h"
#include "platform/win/messages.h"

namespace lumora::testutil {

// Windows of this test process stay apart from those of other test processes.
class RuntimeFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/lumora-cattest.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::string dir_;
};

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/lumora-catalogue.XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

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
    TCommonController::GetInstance()->SetInteger("TFormMain_Handle", static_cast<int32_t>(hwnd));
  }
  ~ProgressWindow() {
    TCommonController::GetInstance()->SetInteger("TFormMain_Handle", 0);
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

}  // namespace lumora::testutil
