#pragma once
// The error log of the main program: "apcesp.cnt" in the data folder, one line per error (the local time and
// the text), for the user to send to support (the contact-support panel puts it into logs.zip). Only error
// texts are written, after the trace hook's redaction (nothing that could carry a secret); the file is its
// owner's only, is never followed through a link, and stays below kMaxErrorLogBytes: an entry that would pass
// the limit first drops the older half of the file.
#include <cstdint>
#include <string>

#include "platform/rtl/object.h"

namespace lumora {

class TLogClass : public rtl::TObject {
 public:
  static constexpr int64_t kMaxErrorLogBytes = 1 << 20;

  // The instance, created on first use; nullptr while the controller's "DataDir" is empty.
  static TLogClass* GetInstance();
  // Frees the instance when it exists (the main form's destructor).
  static void FreeInstance();
  // Only makes sure the instance exists; the text is not used.
  static void CreateAccessLog(const std::string& access);
  // Appends the error to the log file (nothing without a data folder); also passed to the developer sink
  // when that is on (debug_log.h). Safe from any thread.
  static void CreateErrorLog(const std::string& err);

  // The log file the instance is bound to (which is not created by that).
  const std::string& ErrorLogFileName() const { return FErrorLogFileName; }

  bool WriteLock = false;  // set while an entry is being written

 private:
  explicit TLogClass(std::string fileName) : FErrorLogFileName(std::move(fileName)) {}
  void Append(const std::string& line);
  static TLogClass* FInstance;
  std::string FErrorLogFileName;
};

// One line of the error log: "yyyy-mm-dd hh:nn:ss " (local time), the redacted text on one line, "\n".
std::string ErrorLogLine(int64_t unixTime, const std::string& err);

}  // namespace lumora
