#include "foundation/log_class.h"

#include "foundation/common_controller.h"
#include "foundation/debug_log.h"

namespace lumora {

TLogClass* TLogClass::FInstance = nullptr;

TLogClass* TLogClass::GetInstance() {
  if (FInstance) return FInstance;
  std::string dataDir = TCommonController::GetInstance()->GetString("DataDir", "");
  if (dataDir.empty()) return nullptr;
  if (dataDir.back() != '/') dataDir += '/';
  FInstance = new TLogClass(dataDir + "apcesp.cnt");
  return FInstance;
}

void TLogClass::FreeInstance() { rtl::FreeAndNil(FInstance); }

void TLogClass::CreateAccessLog(const std::string&) { GetInstance(); }

void TLogClass::CreateErrorLog(const std::string& err) {
  if (DebugSinkEnabled()) DebugLog("Error Log: " + err, dlError);
}

}  // namespace lumora
