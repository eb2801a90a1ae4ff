#pragma once
// The program's service locator: one object shared by every part of the main program for named values,
// owned objects and caches, named timers and the registry of controls that paint the dimming overlay.
// GUI thread only; nothing is locked.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/gui_hooks.h"
#include "platform/rtl/object.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sys_utils.h"

namespace lumora {

class TCommonController : public rtl::TObject {
 public:
  // The single controller, created on the first call.
  static TCommonController* GetInstance();
  // Frees the controller when it exists (the main form's destructor); a later GetInstance makes a new one.
  static void FreeInstance();

  // Stops and frees the timers, frees the owned objects (the retired ones too) and forgets the instance.
  ~TCommonController() override;
  TCommonController(const TCommonController&) = delete;
  TCommonController& operator=(const TCommonController&) = delete;

  // ---- Named variables, every value kept as text. Getters store their default for a missing name or
  // (typed getters) a text that does not parse, so the first default sticks.
  void SetString(const std::string& VarName, const std::string& VarValue);
  void SetBool(const std::string& VarName, bool VarValue);
  void SetInteger(const std::string& VarName, int32_t VarValue);
  void SetInt64(const std::string& VarName, int64_t VarValue);
  // Shortest general form, up to 15 significant digits, with the user's decimal separator.
  void SetExtended(const std::string& VarName, double VarValue);
  std::string GetString(const std::string& VarName, const std::string& VarDefault);
  bool GetBool(const std::string& VarName, bool VarDefault);
  int32_t GetInteger(const std::string& VarName, int32_t VarDefault);
  int64_t GetInt64(const std::string& VarName, int64_t VarDefault);
  double GetExtended(const std::string& VarName, double VarDefault);
  // Stored value + IncValue when it parses; else VarDefault is stored and returned (no increment).
  int32_t AddInteger(const std::string& VarName, int32_t IncValue, int32_t VarDefault);
  // Bytes kept as base64 without line breaks.
  void SetData(const std::string& VarName, const void* VarValue, int64_t VarValueLen);
  // Empties Value; true with the decoded bytes when the stored text is not empty.
  bool GetData(const std::string& VarName, rtl::TBytes& Value);
  void DelVariable(const std::string& VarName);

  // ---- Owned objects and caches ("OBJECT_", "CACHE_", "AUTORELEASE_" keys). The controller owns what
  // is set. An object replaced under its key is not freed at once (a caller may still hold it): it is
  // kept aside and freed with the controller. One object may sit under several keys; it is kept aside or
  // freed only when the last of them lets it go.
  void SetObject(const std::string& VarName, rtl::TObject* VarValue);
  rtl::TObject* GetObject(const std::string& VarName, rtl::TObject* VarDefault = nullptr) const;
  // The object of class T under VarName, made and handed to the controller when there is none (a cache
  // that one file keeps for itself).
  template <class T>
  T& GetOrCreateObject(const std::string& VarName) {
    if (auto* object = dynamic_cast<T*>(GetObject(VarName))) return *object;
    auto* object = new T();
    SetObject(VarName, object);
    return *object;
  }
  // Both remove the key and free its object unless another key still holds it; a missing key is ignored.
  void DelObject(const std::string& VarName);
  void ReleaseObject(const std::string& VarName);

  // One of two shared lists, refilled on every call, valid until the next call. Delimiter '\0': the
  // list "OBJECT_StringList" split into lines; else "OBJECT_StringDelimiter" split at Delimiter only
  // (blanks kept, '"' quotes).
  rtl::TStringList* GetStringList(const std::string& Text, char Delimiter);

  // ---- Named timers: created disabled on first use, owned by the controller.
  ITimer* GetTimer(const std::string& TimerName);

  // ---- Controls that paint the dimming overlay (not owned).
  void AddControlNeedMask(const std::string& Name, IControl* Control);
  // Removes the name and repaints its control when visible.
  void DelControlNeedMask(const std::string& Name);
  bool ControlsIsAvailable() const { return FControlsIsAvailable; }
  void SetControlsIsAvailable(bool Value) { FControlsIsAvailable = Value; }
  // True only while the overlay is on, the name is not empty and registered.
  bool GetControlsIsAvailable(const std::string& ControlName) const;
  void RepaintControlsNeedMask();

  // ---- Additional information, a second store of small values; getters store nothing. A text and a
  // Boolean ("-1"/"0") of one key share a slot.
  void SetAdditionalInfo(const std::string& Key, int32_t Value);
  void SetAdditionalInfo(const std::string& Key, const std::string& Value);
  void SetAdditionalInfo(const std::string& Key, const char* Value);
  void SetAdditionalInfo(const std::string& Key, bool Value);
  int32_t GetAdditionalInfo(const std::string& Key, int32_t Default) const;
  std::string GetAdditionalInfo(const std::string& Key, const std::string& Default) const;
  std::string GetAdditionalInfo(const std::string& Key, const char* Default) const;
  bool GetAdditionalInfo(const std::string& Key, bool Default) const;

  // ---- Scale factors per resource name, used by the DPI-scaled resources of the GUI layer. Null until
  // the first registration.
  const std::map<std::string, std::vector<double>>* ResourceConfigs() const { return FResourceConfigs.get(); }
  std::map<std::string, std::vector<double>>& MutableResourceConfigs();

  // ---- Diagnostics, all ending in the trace hook.
  void PrintVarList();
  void PrintPCStatus(const std::string& Prefix);
  void StartTimeCounter(const std::string& TimerName);
  std::string StopTimeCounter();

  // Entry counts, for diagnostics and tests.
  int VariableCount() const { return static_cast<int>(FVariableList.size()); }
  int ObjectCount() const { return static_cast<int>(FObjectList.size()); }
  int TimerCount() const { return static_cast<int>(FTimerList.size()); }
  int RetiredObjectCount() const { return static_cast<int>(FRetiredObjects.size()); }

 private:
  TCommonController() = default;
  bool TryGetText(const std::string& VarName, std::string& text) const;
  // How many keys hold each object, so that an object is retired or freed only when no key holds it.
  void CountHolder(rtl::TObject* object, int delta);
  bool IsHeld(const rtl::TObject* object) const;

  static TCommonController* FInstance;

  std::map<std::string, std::unique_ptr<ITimer>> FTimerList;
  std::map<std::string, std::string> FVariableList;
  std::map<std::string, rtl::TObject*> FObjectList;
  std::map<std::string, IControl*> FControlsNeedMask;
  std::unique_ptr<std::map<std::string, int32_t>> AdditionalInfoInteger;
  std::unique_ptr<std::map<std::string, std::string>> AdditionalInfoString;
  std::unique_ptr<std::map<std::string, std::vector<double>>> FResourceConfigs;
  bool FControlsIsAvailable = false;
  // Objects replaced under their key and held by no other key, freed with the controller.
  std::vector<rtl::TObject*> FRetiredObjects;
  std::map<rtl::TObject*, int> FObjectHolders;
};

}  // namespace lumora
