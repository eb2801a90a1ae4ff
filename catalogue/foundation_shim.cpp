/*
 * Keeps one controller, made on first request and deleted by FreeInstance, that holds named text
 * values and named objects; integers live as decimal text among the strings. A getter that misses
 * stores its default under the name and returns it, so a second call finds that value.
 */
#include "catalogue/foundation_shim.h"

#include "platform/rtl/sys_utils.h"

namespace lumora {

TCommonController* TCommonController::FInstance = nullptr;

TCommonController* TCommonController::GetInstance() {
  if (!FInstance) FInstance = new TCommonController();
  return FInstance;
}

void TCommonController::FreeInstance() {
  delete FInstance;
  FInstance = nullptr;
}

TCommonController::~TCommonController() {
  // The controller deletes every stored object, so SetObject hands the object over to it.
  for (auto& [k, v] : FObjectList) delete v;
}

std::string TCommonController::GetString(const std::string& VarName, const std::string& VarDefault) {
  auto it = FVariableList.find(VarName);
  if (it != FVariableList.end()) return it->second;
  FVariableList[VarName] = VarDefault;
  return VarDefault;
}

int32_t TCommonController::GetInteger(const std::string& VarName, int32_t VarDefault) {
  auto it = FVariableList.find(VarName);
  int64_t v = 0;
  // Text such as "3000000000" parses as a 64-bit integer but lies past INT32_MAX, so, like
  // unreadable text, it is overwritten with the default.
  if (it != FVariableList.end() && rtl::TryStrToInt64(it->second, v) && v >= INT32_MIN && v <= INT32_MAX) {
    return static_cast<int32_t>(v);
  }
  FVariableList[VarName] = std::to_string(VarDefault);
  return VarDefault;
}

void TCommonController::SetObject(const std::string& VarName, rtl::TObject* VarValue) {
  FObjectList[VarName] = VarValue;
}

rtl::TObject* TCommonController::GetObject(const std::string& VarName, rtl::TObject* VarDefault) const {
  auto it = FObjectList.find(VarName);
  return it == FObjectList.end() ? VarDefault : it->second;
}

}  // namespace lumora
