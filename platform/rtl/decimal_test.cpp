/*
 * Tables of accepted and refused texts check that ParseDecimal takes only ASCII digits within 64
 * bits and leaves the output untouched on failure.
 */
#include "platform/rtl/decimal.h"

#include <gtest/gtest.h>

#include <string>

namespace rtl {
namespace {

TEST(ParseDecimal, DigitsOnlyWithin64Bits) {
  // Expected values written out by hand; 2^64 - 1 = 18446744073709551615.
  const struct {
    std::string text;
    bool ok;
    std::uint64_t value;
  } cases[] = {
      {"0", true, 0},
      {"7", true, 7},
      {"0042", true, 42},
      {"10698607", true, 10698607},
      {"4294967296", true, 4294967296ull},
      {"18446744073709551615", true, 18446744073709551615ull},
      {"018446744073709551615", true, 18446744073709551615ull},  // 21 characters, the value still fits
      {"18446744073709551616", false, 0},                        // 2^64
      {"18446744073709551620", false, 0},                        // last digit overflows
      {"18446744073709551700", false, 0},                        // an earlier digit overflows
      {"99999999999999999999", false, 0},
      {"184467440737095516150", false, 0},
      {"", false, 0},
      {"+1", false, 0},
      {"-1", false, 0},
      {"-0", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"1\n", false, 0},
      {"12a", false, 0},
      {"1,000", false, 0},
      {"1.0", false, 0},
      {"1e3", false, 0},
      {"0x10", false, 0},
      {std::string("1\0"
                   "2",
                   3),
       false, 0},
      {"\xd9\xa1", false, 0},  // ARABIC-INDIC DIGIT ONE is no ASCII digit
  };
  // Each row runs through the same two checks, the result and the output value.
  for (const auto& c : cases) {
    // The sentinel 12345 shows on failure that the output was not written.
    std::uint64_t v = 12345;
    EXPECT_EQ(ParseDecimal(c.text, &v), c.ok) << c.text;
    // Accepted rows must give the value by hand; refused rows must keep the sentinel.
    EXPECT_EQ(v, c.ok ? c.value : 12345u) << c.text;
  }
}

// Ties kMaxDecimalDigits to the length of the largest 64-bit value written out.
TEST(ParseDecimal, MaxDigitsIsTheLengthOfTheLargestValue) {
  EXPECT_EQ(std::string("18446744073709551615").size(), kMaxDecimalDigits);
}

}  // namespace
}  // namespace rtl
