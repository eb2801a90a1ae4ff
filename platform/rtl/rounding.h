#pragma once
// Float to integer conversions with the runtime's rules. Each raises EInvalidOp for NaN, infinities and
// results outside the 64-bit range.
#include <cstdint>

namespace rtl {

// Nearest integer, halves to the even neighbour: 100.5 -> 100, 101.5 -> 102, -2.5 -> -2.
int64_t RoundHalfEven(double value);
// Toward zero: 2.7 -> 2, -2.7 -> -2 (as integer division `div` does for integers).
int64_t Trunc(double value);
// Toward minus and plus infinity.
int64_t Floor(double value);
int64_t Ceil(double value);

}  // namespace rtl
