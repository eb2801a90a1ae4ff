#pragma once
// TEMPORARY stand-in for the common controller and the hashed integer list until they land from the
// foundation branch: the same names and signatures, only what the catalogue calls. Remove on merge.
#include <cstdint>
#include <map>
#include <string>

#include "platform/rtl/object.h"
#include "platform/rtl/string_list.h"

namespace lumora {

class TCommonController : public rtl::TObject {
 public:
  static TCommonController* GetInstance();
  static void FreeInstance();
  ~TCommonController() override;

  void SetString(const std::string& VarName, const std::string& VarValue) { FVariableList[VarName] = VarValue; }
  void SetInteger(const std::string& VarName, int32_t VarValue) {
    FVariableList[VarName] = std::to_string(VarValue);
  }
  std::string GetString(const std::string& VarName, const std::string& VarDefault);
  int32_t GetInteger(const std::string& VarName, int32_t VarDefault);
  void SetObject(const std::string& VarName, rtl::TObject* VarValue);
  rtl::TObject* GetObject(const std::string& VarName, rtl::TObject* VarDefault = nullptr) const;

 private:
  TCommonController() = default;
  static TCommonController* FInstance;
  std::map<std::string, std::string> FVariableList;
  std::map<std::string, rtl::TObject*> FObjectList;
};

enum THashedStringListSortType { hslSortString, hslSortName, hslSortValue };
enum THashedStringIntegerListSortType { hilSortString, hilSortName, hilSortValue };

class THashedStringIntegerList : public rtl::THashedStringList {
 public:
  using rtl::THashedStringList::THashedStringList;
  THashedStringIntegerListSortType SortType = hilSortString;
};

class THashedStringListNew : public rtl::THashedStringList {
 public:
  using rtl::THashedStringList::THashedStringList;
  THashedStringListSortType SortType = hslSortString;
};

}  // namespace lumora
