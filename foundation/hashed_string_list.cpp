/*
 * Implements lazy hashed look-ups and key-aware binary search over a string list. IndexOf,
 * IndexOfName and IndexOfValue each own a hash and a valid flag. The first call after Changed, or
 * after CheckSettings sees a new case or separator setting, rebuilds that one hash in a full pass
 * over the entries; later calls only key the search text. Find in both classes runs a binary
 * search over whole entries, names or values, and expects the list to be kept sorted by that same
 * key.
 */
#include "foundation/hashed_string_list.h"

#include "platform/rtl/sys_utils.h"

namespace lumora {

namespace {

// The part of an entry or a search text that a sort key compares.
std::string NamePart(const std::string& text, char separator) {
  // Empty when the separator is absent, so a search for "b" by name compares as "" and falls
  // before every named entry.
  const size_t at = text.find(separator);
  return at == std::string::npos ? std::string() : text.substr(0, at);
}

// Unlike NamePart, a text without the separator counts wholly as the value, so Find("31") on a
// value-sorted list looks for 31.
std::string ValuePart(const std::string& text, char separator) {
  const size_t at = text.find(separator);
  return at == std::string::npos ? text : text.substr(at + 1);
}

}  // namespace

// ---- THashedStringListNew ----

std::string THashedStringListNew::Key(const std::string& text) const {
  // Stored keys and search texts both pass through here, so a case-insensitive list matches "ABC"
  // to "abc".
  return CaseSensitive() ? text : rtl::AnsiUpperCase(text);
}

void THashedStringListNew::CheckSettings() {
  // A change of case or separator need not go through Changed, so this check runs first; without
  // it a hash built under '=' would keep answering names split at '=' after the separator became
  // ':'.
  if (FHashedCaseSensitive == CaseSensitive() && FHashedSeparator == NameValueSeparator()) return;
  FValueHashValid = FValueHashNewValid = FNameHashValid = false;
  FHashedCaseSensitive = CaseSensitive();
  FHashedSeparator = NameValueSeparator();
}

void THashedStringListNew::Changed() {
  // Every edit of the base list reaches here, so an Add, Delete or SetStrings costs no rebuild
  // until the next look-up asks for one.
  rtl::TStringList::Changed();
  FValueHashValid = FValueHashNewValid = FNameHashValid = false;
}

int THashedStringListNew::IndexOf(const std::string& S) {
  CheckSettings();
  if (!FValueHashValid) {
    FValueHash.Clear();
    // Entries go in by ascending index; with "one=1" at 0 and at 2, IndexOf("one=1") answers 2.
    for (int i = 0; i < Count(); ++i) FValueHash.Add(Key(Strings(i)), i);
    FValueHashValid = true;
  }
  return FValueHash.ValueOf(Key(S));
}

int THashedStringListNew::IndexOfName(const std::string& Name) {
  CheckSettings();
  if (!FNameHashValid) {
    FNameHash.Clear();
    const char separator = NameValueSeparator();
    for (int i = 0; i < Count(); ++i) {
      const std::string& entry = Strings(i);
      const size_t at = entry.find(separator);
      // The name ends at the first separator; an entry like "plain" has none and stays out, so
      // IndexOfName("plain") is -1.
      if (at != std::string::npos) FNameHash.Add(Key(entry.substr(0, at)), i);
    }
    FNameHashValid = true;
  }
  return FNameHash.ValueOf(Key(Name));
}

int THashedStringListNew::IndexOfValue(const std::string& Value) {
  CheckSettings();
  if (!FValueHashNewValid) {
    FValueHashNew.Clear();
    const char separator = NameValueSeparator();
    for (int i = 0; i < Count(); ++i) {
      const std::string& entry = Strings(i);
      const size_t at = entry.find(separator);
      // The value is everything after the first separator, so "a=b=c" is found by
      // IndexOfValue("b=c").
      if (at != std::string::npos) FValueHashNew.Add(Key(entry.substr(at + 1)), i);
    }
    FValueHashNewValid = true;
  }
  return FValueHashNew.ValueOf(Key(Value));
}

bool THashedStringListNew::Find(const std::string& S, int& Index) {
  const char separator = NameValueSeparator();
  std::string key = S;
  // The search key is cut from S once; entries are cut again on every probe below.
  if (SortType == hslSortName) key = NamePart(S, separator);
  if (SortType == hslSortValue) key = ValuePart(S, separator);
  bool found = false;
  int low = 0;
  int high = Count() - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const std::string& entry = Strings(mid);
    int c = 0;
    switch (SortType) {
      case hslSortString: c = CompareStrings(entry, key); break;
      case hslSortName: c = CompareStrings(NamePart(entry, separator), key); break;
      // An entry without the separator has no value.
      case hslSortValue: {
        const size_t at = entry.find(separator);
        c = CompareStrings(at == std::string::npos ? std::string() : entry.substr(at + 1), key);
        break;
      }
    }
    // An equal entry sends the search further left, so with duplicates accepted low settles on the
    // first equal one: in a, m, m, m, z a search for m probes 2, 0 and 1 and ends with Index 1.
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
      if (c == 0) {
        found = true;
        // Low jumps to the match, which is already above high, so the loop ends with Index at that
        // entry.
        if (Duplicates() != rtl::dupAccept) low = mid;
      }
    }
  }
  // Without a match low is where S would be inserted to keep the order.
  Index = low;
  return found;
}

// ---- THashedStringIntegerList ----

bool THashedStringIntegerList::Find(const std::string& S, int& Index) {
  const char separator = NameValueSeparator();
  // StrToInt64Def maps every non-number, including the empty name or value of an entry without the
  // separator, to 0, so "x" sorts between -3 and 9.
  auto number = [](const std::string& text) { return rtl::StrToInt64Def(text, 0); };
  auto keyOf = [&](const std::string& text) {
    switch (SortType) {
      case hilSortName: return number(NamePart(text, separator));
      case hilSortValue: {
        const size_t at = text.find(separator);
        return number(at == std::string::npos ? std::string() : text.substr(at + 1));
      }
      default: return number(text);
    }
  };
  // As in THashedStringListNew::Find, S without the separator has the name 0 but is wholly the
  // value.
  int64_t key = 0;
  switch (SortType) {
    case hilSortName: key = number(NamePart(S, separator)); break;
    case hilSortValue: key = number(ValuePart(S, separator)); break;
    default: key = number(S); break;
  }
  int low = 0;
  int high = Count() - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const int64_t entry = keyOf(Strings(mid));
    if (entry < key) {
      low = mid + 1;
    } else if (entry > key) {
      high = mid - 1;
    } else {
      // Returns at the first equal probe, not the first equal entry; with duplicates accepted
      // Index is just past that probe. Searching "3=q" in 3=b, 12=a, 12=c probes 12, then 3, and
      // gives 1.
      Index = Duplicates() == rtl::dupAccept ? mid + 1 : mid;
      return true;
    }
  }
  // No match: the insertion point, e.g. 31 among the values 4, 30 and 200 gives 2.
  Index = low;
  return false;
}

}  // namespace lumora
