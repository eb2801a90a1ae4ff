#pragma once
// A second opinion on binary property lists: Python's plistlib reads the file, and the tree it found is
// printed in a canonical form that Canonical() gives for a PValue tree too.
//   null "n"; booleans "true"/"false"; integers in decimal; reals and dates (seconds since 2001) "%.17g"
//   with "r:"/"d:" in front; data "h:" and hex; strings "s:" and the hex of their UTF-8 bytes; UIDs
//   "u:" and the number; arrays "[a,b]"; dictionaries "{key:value,...}" in file order.
#include <optional>
#include <string>

#include "testing/plist/bplist_builder.h"

namespace lumora::testing {

std::string Canonical(const PValue& value);

// The canonical form of what plistlib reads from the file, or nullopt with the error text (plistlib
// refused the file, or python3 is missing).
std::optional<std::string> PlistlibCanonical(const std::string& fileName, std::string* error = nullptr);

}  // namespace lumora::testing
