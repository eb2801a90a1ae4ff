#pragma once
// Test helpers of the GUI half: the error log routed into a file, and message boxes answered and recorded
// instead of shown.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "platform/vcl/dialogs.h"
#include "testing/support/scoped_env.h"

namespace lumora::testing {

// Routes the error log's developer sink into a file of a private folder for the object's lifetime.
class ErrorLogCapture {
 public:
  ErrorLogCapture() {
    sink_.emplace("LUMORA_DEBUG_LOG", folder_ / "log");
    ReloadDebugSink();
  }
  ~ErrorLogCapture() {
    sink_.reset();
    ReloadDebugSink();
  }
  ErrorLogCapture(const ErrorLogCapture&) = delete;
  ErrorLogCapture& operator=(const ErrorLogCapture&) = delete;

  // An empty folder of its own (the log file aside).
  const std::string& Folder() const { return folder_.Path(); }
  // How often the text occurs in what was logged.
  int Count(const std::string& text) const {
    const std::string log = folder_.Read("log");
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

 private:
  testsupport::TempDir folder_{"lumora-log"};
  std::optional<testsupport::ScopedEnv> sink_;
};

// Answers every message box with IDOK and records it; puts the previous service back when it goes.
class RecordedDialogs {
 public:
  struct Box {
    std::string text, caption;
    unsigned flags;
  };
  RecordedDialogs() {
    auto service = std::make_unique<Service>(boxes_);
    previous_ = vcl::SetDialogService(std::move(service));
  }
  ~RecordedDialogs() { vcl::SetDialogService(std::move(previous_)); }
  RecordedDialogs(const RecordedDialogs&) = delete;
  RecordedDialogs& operator=(const RecordedDialogs&) = delete;
  const std::vector<Box>& Boxes() const { return boxes_; }

 private:
  class Service : public vcl::IDialogService {
   public:
    explicit Service(std::vector<Box>& boxes) : boxes_(boxes) {}
    int MessageBox(vcl::TWinControl*, const std::string& text, const std::string& caption, unsigned flags) override {
      boxes_.push_back({text, caption, flags});
      return vcl::IDOK;
    }
    std::string SelectFolder(vcl::TWinControl*, const std::string&, const std::string&, bool) override { return {}; }

   private:
    std::vector<Box>& boxes_;
  };
  std::vector<Box> boxes_;
  std::unique_ptr<vcl::IDialogService> previous_;
};

}  // namespace lumora::testing
