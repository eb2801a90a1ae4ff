/*
 * Parses a 64-bit unsigned decimal number from ASCII digits only.
 */
#include "platform/rtl/decimal.h"

#include <limits>

namespace rtl {

bool ParseDecimal(std::string_view text, std::uint64_t* value) {
  if (text.empty()) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Refuses when v * 10 + digit would exceed the 64-bit maximum.
    if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  return true;
}

}  // namespace rtl
