#pragma once
// String lists with hashed look-up and sorted lists ordered by name, value or number.
#include <string>

#include "platform/rtl/string_list.h"

namespace lumora {

// What Find compares: the whole entry, the name (before the first separator) or the value (after it).
enum THashedStringListSortType { hslSortString, hslSortName, hslSortValue };
enum THashedStringIntegerListSortType { hilSortString, hilSortName, hilSortValue };

// IndexOf, IndexOfName and IndexOfValue answer from hashes rebuilt lazily after a change. Keys are
// upper-cased unless the list is case-sensitive; among equal keys the highest index is found; entries
// without the separator are in neither the name nor the value hash.
class THashedStringListNew : public rtl::TStringList {
 public:
  using rtl::TStringList::TStringList;
  ~THashedStringListNew() override = default;

  int IndexOf(const std::string& S) override;
  int IndexOfName(const std::string& Name) override;
  int IndexOfValue(const std::string& Value);
  // Binary search by SortType with the list's text comparison (the caller keeps the list sorted by that
  // key): hslSortName compares names with S's part before its separator (empty without one),
  // hslSortValue values with the part after it (all of S without one). With duplicates accepted Index is
  // the first equal entry; without a match it is the insertion position.
  bool Find(const std::string& S, int& Index) override;

  THashedStringListSortType SortType = hslSortString;

 protected:
  void Changed() override;

 private:
  std::string Key(const std::string& text) const;
  // Drops hashes built under other case or separator settings.
  void CheckSettings();

  rtl::TStringHash FValueHash;
  rtl::TStringHash FValueHashNew;
  rtl::TStringHash FNameHash;
  bool FValueHashValid = false;
  bool FValueHashNewValid = false;
  bool FNameHashValid = false;
  bool FHashedCaseSensitive = false;
  char FHashedSeparator = '=';
};

// A hashed list whose Find compares entries, names or values as signed 64-bit numbers (a text that is
// no number counts as 0), so a sorted list keeps numeric order (9 before 10). With duplicates accepted a
// match gives the position after it.
class THashedStringIntegerList : public rtl::THashedStringList {
 public:
  using rtl::THashedStringList::THashedStringList;
  bool Find(const std::string& S, int& Index) override;

  THashedStringIntegerListSortType SortType = hilSortString;
};

}  // namespace lumora
