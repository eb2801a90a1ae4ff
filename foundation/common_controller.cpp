/*
 * A lazily created singleton holds named values for the program. Variables are kept as text: typed
 * setters format values, and typed getters parse them, so a missing or unparsable entry is
 * overwritten with the caller's default. Named objects are owned by the controller, with a holder
 * count per pointer so that one object under several keys is freed only once; replaced objects are
 * retired until destruction, while deleted ones are freed at once. It also keeps named timers made
 * through the GUI hooks (or inert ones), a registry of controls to repaint, lazily created
 * extra-info maps and memory diagnostics.
 */
#include "foundation/common_controller.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <utility>

#include "foundation/debug_log.h"
#include "foundation/new_encd_decd.h"
#include "platform/rtl/format_settings.h"

namespace lumora {

namespace {

// Keeps its settings and never fires: what GetTimer hands out when no toolkit is installed.
class TInertTimer : public ITimer {
 public:
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool value) override { enabled_ = value; }
  uint32_t Interval() const override { return interval_; }
  void SetInterval(uint32_t milliseconds) override { interval_ = milliseconds; }

 private:
  bool enabled_ = false;
  uint32_t interval_ = 1000;
};

// Integer variables are decimal text: blanks, an optional sign, digits. The runtime's parser also takes
// "$1F" and "0x10", which no setter here writes; such a text is not an integer and gets the default.
bool IsDecimalText(const std::string& text) {
  // Only leading blanks are skipped: " -12" passes, while "12 ", "-", "" and "0x10" fail.
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  if (text[i] == '+' || text[i] == '-') ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

bool TryDecimalToInt(const std::string& text, int32_t& value) {
  // Only the text's form is checked here; the range is left to rtl::TryStrToInt.
  return IsDecimalText(text) && rtl::TryStrToInt(text, value);
}

bool TryDecimalToInt64(const std::string& text, int64_t& value) {
  return IsDecimalText(text) && rtl::TryStrToInt64(text, value);
}

// Keys under which GetStringList caches its two reusable lists in the object map.
const char* const kStringListKey = "OBJECT_StringList";
const char* const kStringDelimiterKey = "OBJECT_StringDelimiter";

}  // namespace

// A function-local static, built on first use and shared by every caller.
TGuiHooks& GuiHooks() {
  static TGuiHooks hooks;
  return hooks;
}

TCommonController* TCommonController::FInstance = nullptr;

// A later call after FreeInstance builds a fresh controller, since the destructor resets
// FInstance.
TCommonController* TCommonController::GetInstance() {
  if (FInstance == nullptr) FInstance = new TCommonController();
  return FInstance;
}

void TCommonController::FreeInstance() {
  delete FInstance;  // the destructor forgets the instance
}

TCommonController::~TCommonController() {
  // Timers are disabled before they are destroyed with the map.
  for (auto& [name, timer] : FTimerList) {
    if (timer->Enabled()) timer->SetEnabled(false);
  }
  FTimerList.clear();
  FVariableList.clear();

  // An object's destructor may call back into the controller, so the map is emptied before freeing.
  std::map<std::string, rtl::TObject*> objects;
  objects.swap(FObjectList);
  std::vector<rtl::TObject*> retired;
  retired.swap(FRetiredObjects);
  FObjectHolders.clear();
  // The same pointer may sit under several keys or in both the map and the retired list; the set
  // makes each one deleted once, e.g. an object under keys "a" and "b" is freed a single time.
  std::set<rtl::TObject*> freed;
  for (auto& [name, object] : objects) {
    if (object != nullptr && freed.insert(object).second) delete object;
  }
  for (rtl::TObject* object : retired) {
    if (object != nullptr && freed.insert(object).second) delete object;
  }

  FControlsNeedMask.clear();
  AdditionalInfoInteger.reset();
  AdditionalInfoString.reset();
  FResourceConfigs.reset();
  // Resets the static only when this object is the registered instance.
  if (FInstance == this) FInstance = nullptr;
}

// ---- Variables ----

bool TCommonController::TryGetText(const std::string& VarName, std::string& text) const {
  auto it = FVariableList.find(VarName);
  if (it == FVariableList.end()) return false;
  text = it->second;
  return true;
}

void TCommonController::SetString(const std::string& VarName, const std::string& VarValue) {
  FVariableList[VarName] = VarValue;
}

void TCommonController::SetBool(const std::string& VarName, bool VarValue) {
  FVariableList[VarName] = rtl::BoolToStr(VarValue);
}

void TCommonController::SetInteger(const std::string& VarName, int32_t VarValue) {
  FVariableList[VarName] = rtl::IntToStr(VarValue);
}

void TCommonController::SetInt64(const std::string& VarName, int64_t VarValue) {
  FVariableList[VarName] = rtl::IntToStr(VarValue);
}

void TCommonController::SetExtended(const std::string& VarName, double VarValue) {
  FVariableList[VarName] = rtl::FloatToStr(VarValue, rtl::FormatSettings());
}

// A miss stores the default, so later reads return the same value even if given another default.
std::string TCommonController::GetString(const std::string& VarName, const std::string& VarDefault) {
  std::string text;
  if (TryGetText(VarName, text)) return text;
  SetString(VarName, VarDefault);
  return VarDefault;
}

bool TCommonController::GetBool(const std::string& VarName, bool VarDefault) {
  std::string text;
  bool value = false;
  // Unparsable text is replaced: a variable holding "abc" read by GetBool becomes the default's
  // text.
  if (TryGetText(VarName, text) && rtl::TryStrToBool(text, value)) return value;
  SetBool(VarName, VarDefault);
  return VarDefault;
}

int32_t TCommonController::GetInteger(const std::string& VarName, int32_t VarDefault) {
  std::string text;
  int32_t value = 0;
  // Text like "0x10" fails the decimal check, so the default overwrites it.
  if (TryGetText(VarName, text) && TryDecimalToInt(text, value)) return value;
  SetInteger(VarName, VarDefault);
  return VarDefault;
}

int64_t TCommonController::GetInt64(const std::string& VarName, int64_t VarDefault) {
  std::string text;
  int64_t value = 0;
  if (TryGetText(VarName, text) && TryDecimalToInt64(text, value)) return value;
  SetInt64(VarName, VarDefault);
  return VarDefault;
}

double TCommonController::GetExtended(const std::string& VarName, double VarDefault) {
  std::string text;
  double value = 0;
  if (TryGetText(VarName, text) && rtl::TryStrToFloat(text, value, rtl::FormatSettings())) return value;
  SetExtended(VarName, VarDefault);
  return VarDefault;
}

int32_t TCommonController::AddInteger(const std::string& VarName, int32_t IncValue, int32_t VarDefault) {
  std::string text;
  int32_t value = 0;
  if (TryGetText(VarName, text) && TryDecimalToInt(text, value)) {
    // Wraps like the 32-bit addition it stands for instead of overflowing.
    value = static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(IncValue));
  } else {
    // A missing or unparsable value becomes the default itself, without the increment added; with
    // a stored 2147483647 and an increment of 1 the result wraps to -2147483648.
    value = VarDefault;
  }
  SetInteger(VarName, value);
  return value;
}

void TCommonController::SetData(const std::string& VarName, const void* VarValue, int64_t VarValueLen) {
  // A null buffer or a negative length is stored as empty text, which GetData later reports as
  // false.
  if (VarValue == nullptr || VarValueLen < 0) VarValueLen = 0;
  SetString(VarName, EncodeBase64Buffer(VarValue, VarValueLen, false, false));
}

bool TCommonController::GetData(const std::string& VarName, rtl::TBytes& Value) {
  Value.clear();
  // Going through GetString creates the variable as "" when missing, and an empty stored value
  // also returns false.
  const std::string text = GetString(VarName, "");
  if (text.empty()) return false;
  Value = DecodeBase64ToBytes(text);
  return true;
}

void TCommonController::DelVariable(const std::string& VarName) { FVariableList.erase(VarName); }

// ---- Objects ----

void TCommonController::CountHolder(rtl::TObject* object, int delta) {
  if (object == nullptr) return;
  int& holders = FObjectHolders[object];
  holders += delta;
  if (holders <= 0) FObjectHolders.erase(object);
}

bool TCommonController::IsHeld(const rtl::TObject* object) const {
  return FObjectHolders.count(const_cast<rtl::TObject*>(object)) != 0;
}

// Setting the same object again under its own key adds 1 and then takes 1 away, so its count is
// unchanged and it is not retired; putting it under a second key raises the count to 2.
void TCommonController::SetObject(const std::string& VarName, rtl::TObject* VarValue) {
  // Setting an object that was retired takes it back into the map.
  FRetiredObjects.erase(std::remove(FRetiredObjects.begin(), FRetiredObjects.end(), VarValue), FRetiredObjects.end());
  CountHolder(VarValue, +1);
  auto it = FObjectList.find(VarName);
  if (it == FObjectList.end()) {
    FObjectList.emplace(VarName, VarValue);
    return;
  }
  rtl::TObject* old = it->second;
  it->second = VarValue;
  CountHolder(old, -1);
  // An object still reachable under another key is owned through that key, not retired: retiring it too
  // would free it a second time once that key lets it go.
  if (old != VarValue && old != nullptr && !IsHeld(old)) FRetiredObjects.push_back(old);
}

rtl::TObject* TCommonController::GetObject(const std::string& VarName, rtl::TObject* VarDefault) const {
  auto it = FObjectList.find(VarName);
  return it == FObjectList.end() ? VarDefault : it->second;
}

// Unlike replacement in SetObject, deletion frees the object at once unless another key still
// holds it.
void TCommonController::DelObject(const std::string& VarName) {
  auto it = FObjectList.find(VarName);
  if (it == FObjectList.end()) return;
  rtl::TObject* object = it->second;
  FObjectList.erase(it);
  CountHolder(object, -1);
  // The same object under another key stays alive for that key; freeing it here would leave that key
  // pointing at freed memory.
  if (object == nullptr || IsHeld(object)) return;
  delete object;
}

void TCommonController::ReleaseObject(const std::string& VarName) { DelObject(VarName); }

// Returns a list the controller owns and reuses; the next call of the same kind (delimited or not)
// overwrites its contents. If the key holds some other type, SetObject replaces and retires that
// object.
rtl::TStringList* TCommonController::GetStringList(const std::string& Text, char Delimiter) {
  const char* key = Delimiter != '\0' ? kStringDelimiterKey : kStringListKey;
  auto* list = dynamic_cast<rtl::TStringList*>(GetObject(key, nullptr));
  if (list == nullptr) {
    list = new rtl::TStringList();
    if (Delimiter != '\0') {
      // Strict splitting and the quote character are set only when the list is created; the
      // delimiter is updated on every call.
      list->SetStrictDelimiter(true);
      list->SetQuoteChar('"');
    }
    SetObject(key, list);
  }
  if (Delimiter != '\0') {
    list->SetDelimiter(Delimiter);
    list->SetDelimitedText(Text);
  } else {
    list->SetText(Text);
  }
  return list;
}

// ---- Timers ----

ITimer* TCommonController::GetTimer(const std::string& TimerName) {
  // The map owns each timer, so the returned pointer stays valid while the entry exists; a new
  // timer always starts disabled, whether it comes from the hook or is an inert one.
  auto it = FTimerList.find(TimerName);
  if (it != FTimerList.end()) return it->second.get();
  std::unique_ptr<ITimer> timer;
  if (GuiHooks().CreateTimer) timer = GuiHooks().CreateTimer();
  if (!timer) timer = std::make_unique<TInertTimer>();
  timer->SetEnabled(false);
  ITimer* result = timer.get();
  FTimerList.emplace(TimerName, std::move(timer));
  return result;
}

// ---- Mask overlay registry ----

void TCommonController::AddControlNeedMask(const std::string& Name, IControl* Control) {
  // Registering a name again replaces the earlier control.
  FControlsNeedMask[Name] = Control;
}

void TCommonController::DelControlNeedMask(const std::string& Name) {
  auto it = FControlsNeedMask.find(Name);
  if (it == FControlsNeedMask.end()) return;
  IControl* control = it->second;
  FControlsNeedMask.erase(it);
  // Only a visible control is repainted, after its entry is gone.
  if (control != nullptr && control->Visible()) control->Repaint();
}

bool TCommonController::GetControlsIsAvailable(const std::string& ControlName) const {
  // True only when the registry flag is on, the name is non-empty and the name is registered.
  return FControlsIsAvailable && !ControlName.empty() && FControlsNeedMask.count(ControlName) > 0;
}

void TCommonController::RepaintControlsNeedMask() {
  // A repaint may register or remove controls, so walk a copy.
  const std::map<std::string, IControl*> controls = FControlsNeedMask;
  for (auto& [name, control] : controls) {
    if (control != nullptr && control->Visible()) control->Repaint();
  }
}

// ---- Additional information ----

void TCommonController::SetAdditionalInfo(const std::string& Key, int32_t Value) {
  // The maps are created on first write; until then the getters return the default.
  if (!AdditionalInfoInteger) AdditionalInfoInteger = std::make_unique<std::map<std::string, int32_t>>();
  (*AdditionalInfoInteger)[Key] = Value;
}

void TCommonController::SetAdditionalInfo(const std::string& Key, const std::string& Value) {
  if (!AdditionalInfoString) AdditionalInfoString = std::make_unique<std::map<std::string, std::string>>();
  (*AdditionalInfoString)[Key] = Value;
}

void TCommonController::SetAdditionalInfo(const std::string& Key, const char* Value) {
  // A null pointer is stored as an empty string.
  SetAdditionalInfo(Key, std::string(Value != nullptr ? Value : ""));
}

void TCommonController::SetAdditionalInfo(const std::string& Key, bool Value) {
  // Booleans go into the string map as text, so the bool getter below reads that map and accepts
  // any stored string that parses as a bool.
  SetAdditionalInfo(Key, rtl::BoolToStr(Value));
}

int32_t TCommonController::GetAdditionalInfo(const std::string& Key, int32_t Default) const {
  if (!AdditionalInfoInteger) return Default;
  auto it = AdditionalInfoInteger->find(Key);
  return it == AdditionalInfoInteger->end() ? Default : it->second;
}

std::string TCommonController::GetAdditionalInfo(const std::string& Key, const std::string& Default) const {
  if (!AdditionalInfoString) return Default;
  auto it = AdditionalInfoString->find(Key);
  return it == AdditionalInfoString->end() ? Default : it->second;
}

// A string-literal default selects this overload rather than the bool one, since array-to-pointer
// is a better match than a conversion to bool.
std::string TCommonController::GetAdditionalInfo(const std::string& Key, const char* Default) const {
  return GetAdditionalInfo(Key, std::string(Default != nullptr ? Default : ""));
}

bool TCommonController::GetAdditionalInfo(const std::string& Key, bool Default) const {
  if (!AdditionalInfoString) return Default;
  auto it = AdditionalInfoString->find(Key);
  bool value = false;
  if (it == AdditionalInfoString->end() || !rtl::TryStrToBool(it->second, value)) return Default;
  return value;
}

// Created on first call; the destructor resets it.
std::map<std::string, std::vector<double>>& TCommonController::MutableResourceConfigs() {
  if (!FResourceConfigs) FResourceConfigs = std::make_unique<std::map<std::string, std::vector<double>>>();
  return *FResourceConfigs;
}

// ---- Diagnostics ----

void TCommonController::PrintVarList() {
  DebugLog("FTimerList " + rtl::IntToStr(static_cast<int64_t>(FTimerList.size())));
  DebugLog("FVariableList " + rtl::IntToStr(static_cast<int64_t>(FVariableList.size())));
  DebugLog("FObjectList " + rtl::IntToStr(static_cast<int64_t>(FObjectList.size())));
  DebugLog("FControlsNeedMask " + rtl::IntToStr(static_cast<int64_t>(FControlsNeedMask.size())));
  if (AdditionalInfoInteger) {
    DebugLog("AdditionalInfoInteger " + rtl::IntToStr(static_cast<int64_t>(AdditionalInfoInteger->size())));
  }
  if (AdditionalInfoString) {
    DebugLog("AdditionalInfoString " + rtl::IntToStr(static_cast<int64_t>(AdditionalInfoString->size())));
  }
}

void TCommonController::PrintPCStatus(const std::string& Prefix) {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) {
    DebugLog(Prefix + "MemoryStatus unavailable");
    return;
  }
  // sysinfo reports sizes in units of mem_unit; a zero unit is taken as 1 byte.
  const uint64_t unit = info.mem_unit != 0 ? info.mem_unit : 1;
  const uint64_t totalPhys = info.totalram * unit;
  // Buffer memory is counted as available along with free memory.
  const uint64_t availPhys = (info.freeram + info.bufferram) * unit;
  const uint64_t totalSwap = info.totalswap * unit;
  const uint64_t availSwap = info.freeswap * unit;
  // The process's address space in use, from its own status file.
  uint64_t vmSize = 0;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) {
      // A line such as "VmSize:   123456 kB" yields "123456" after trimming, which is 126418944
      // bytes.
      const std::string kib = rtl::Trim(line.substr(7, line.find("kB") - 7));
      vmSize = static_cast<uint64_t>(rtl::StrToInt64Def(kib, 0)) * 1024;
    }
  }
  // A fixed 2^47 bytes (134217728MB) is reported as the total virtual space.
  const uint64_t totalVirtual = uint64_t{1} << 47;
  // Percent of physical memory in use: 8000MB total with 2000MB available gives 75; a zero total
  // gives 0.
  const uint64_t load = totalPhys == 0 ? 0 : (totalPhys - availPhys) * 100 / totalPhys;
  auto mib = [](uint64_t bytes) { return rtl::IntToStr(static_cast<int64_t>(bytes >> 20)) + "MB"; };
  DebugLog(Prefix + " MemoryLoad:" + rtl::IntToStr(static_cast<int64_t>(load)) + "%" + " AvailPhys:" + mib(availPhys) +
           " TotalPhys:" + mib(totalPhys) + " AvailPageFile:" + mib(availPhys + availSwap) + " TotalPageFile:" +
           mib(totalPhys + totalSwap) + " AvailVirtual:" + mib(totalVirtual - std::min(vmSize, totalVirtual)) +
           " TotalVirtual:" + mib(totalVirtual));
}

void TCommonController::StartTimeCounter(const std::string& /*TimerName*/) {}

std::string TCommonController::StopTimeCounter() { return std::string(); }

}  // namespace lumora
