#pragma once
// Unsigned decimal numbers in the texts other programs and devices send (sizes, offsets, counts): digits only,
// so a sign, a blank or a separator never slips through as part of a number.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rtl {

// The number of digits of the largest 64-bit value; a caller that refuses longer texts refuses leading zeros
// beyond it too.
inline constexpr std::size_t kMaxDecimalDigits = 20;

// True and *value set when text is one or more ASCII digits whose value fits 64 bits; false otherwise, with
// *value untouched. Leading zeros are allowed.
bool ParseDecimal(std::string_view text, std::uint64_t* value);

}  // namespace rtl
