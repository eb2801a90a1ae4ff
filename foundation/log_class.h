#pragma once
// The error log of the main program. Its file, "apcesp.cnt" in the data folder, is never written: error
// texts reach nothing, except the developer sink of the trace hook when it is switched on (debug_log.h).
#include <string>

#include "platform/rtl/object.h"

namespace lumora {

class TLogClass : public rtl::TObject {
 public:
  // The instance, created on first use; nullptr while the controller's "DataDir" is empty.
  static TLogClass* GetInstance();
  // Frees the instance when it exists (the main form's destructor).
  static void FreeInstance();
  // Only makes sure the instance exists; the text is not used.
  static void CreateAccessLog(const std::string& access);
  // Returns at once: no instance is created and nothing is written (but see the developer sink).
  static void CreateErrorLog(const std::string& err);

  // The log file the instance is bound to (which is not created by that).
  const std::string& ErrorLogFileName() const { return FErrorLogFileName; }

  bool WriteLock = false;

 private:
  explicit TLogClass(std::string fileName) : FErrorLogFileName(std::move(fileName)) {}
  static TLogClass* FInstance;
  std::string FErrorLogFileName;
};

}  // namespace lumora
