#pragma once
// The error log of the main program: "apcesp.cnt" in the data folder, one line per error (the local time and
// the text), for the user to send to support (the contact-support panel puts it into logs.zip). Only error
// texts are written, after the trace hook's redaction (nothing that could carry a secret); the file is its
// owner's only, is never followed through a link, and stays below kMaxErrorLogBytes: an entry that would pass
// the limit first drops the older half of the file. A line keeps no folder of the user's: a path becomes the
// kind of its folder and the file's name ("[save folder]/IMG_0005.MP4"), and a line is cut to
// kMaxErrorLineBytes. The file is made its owner's only whenever it is opened.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/rtl/object.h"

namespace lumora {

class TLogClass : public rtl::TObject {
 public:
  static constexpr int64_t kMaxErrorLogBytes = 1 << 20;
  static constexpr size_t kMaxErrorLineBytes = 4096;

  // Creates the instance for the data folder unless it exists. The program calls it on the window's thread
  // before any worker starts, so that no worker's first error reads the window thread's settings.
  static void CreateInstance(const std::string& dataDir);
  // The instance; created from the controller's "DataDir" on first use where CreateInstance was not called
  // (single-threaded tools); nullptr while that is empty.
  static TLogClass* GetInstance();
  // Frees the instance when it exists (the main form's destructor).
  static void FreeInstance();
  // Only makes sure the instance exists; the text is not used.
  static void CreateAccessLog(const std::string& access);
  // Appends the error to the log file (nothing without a data folder); also passed to the developer sink
  // when that is on (debug_log.h). Safe from any thread.
  static void CreateErrorLog(const std::string& err);

  // Lines name a path below folder as "[kind]/" and the file's name (kind: "save folder", "backup",
  // "device"); the data folder is named when the log is created. Any other path is "[folder]/" and its name.
  static void NameFolder(const std::string& folder, const std::string& kind);

  // The log file the instance is bound to (which is not created by that).
  const std::string& ErrorLogFileName() const { return FErrorLogFileName; }

  bool WriteLock = false;  // set while an entry is being written

 private:
  explicit TLogClass(std::string fileName) : FErrorLogFileName(std::move(fileName)) {}
  static TLogClass* Create(std::string dataDir);
  void Append(const std::string& line);
  static TLogClass* FInstance;
  std::string FErrorLogFileName;
};

// One line of the error log: "yyyy-mm-dd hh:nn:ss " (local time), the redacted text on one line, "\n".
std::string ErrorLogLine(int64_t unixTime, const std::string& err);

// text with every absolute path (one that starts the text or follows a blank, a quote, "(", "=", "[", "<" or
// ",", and ends at ": ", " (", a quote or the text's end) cut to "[kind]/" and its last name, kind that of the
// longest of folders (folder without its final "/" -> kind) the path lies below, else "folder". A path of one
// name stays.
std::string RedactPaths(std::string_view text, const std::map<std::string, std::string>& folders);

}  // namespace lumora
