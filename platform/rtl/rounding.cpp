#include "platform/rtl/rounding.h"

#include <cmath>

#include "platform/rtl/object.h"

namespace rtl {

namespace {
int64_t ToInt64(double whole) {
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) {
    throw EInvalidOp("Invalid floating point operation");
  }
  return static_cast<int64_t>(whole);
}
}  // namespace

int64_t RoundHalfEven(double value) {
  if (!std::isfinite(value)) throw EInvalidOp("Invalid floating point operation");
  const double below = std::floor(value);
  const double diff = value - below;  // exact for doubles: both share the exponent range
  double result = below;
  if (diff > 0.5) {
    result = below + 1;
  } else if (diff == 0.5) {
    result = std::fmod(below, 2.0) == 0 ? below : below + 1;
  }
  return ToInt64(result);
}

int64_t Trunc(double value) { return ToInt64(std::trunc(value)); }
int64_t Floor(double value) { return ToInt64(std::floor(value)); }
int64_t Ceil(double value) { return ToInt64(std::ceil(value)); }

}  // namespace rtl
