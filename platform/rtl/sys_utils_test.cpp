/*
 * Table-driven tests pin down the runtime library's number, boolean and text routines: half-even
 * rounding and its throwing bounds, pattern-based and general float printing, float parsing under
 * given settings, integer parsing with hex prefixes and range limits, boolean text forms, ASCII
 * versus Unicode case handling, 1-based positions and replacement. Each row pairs an input with
 * its expected output. Each loop streams the input on failure, so a broken row is named. Parse
 * tables seed the output with -99 and check it only for rows expected to succeed.
 */
#include "platform/rtl/sys_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/rounding.h"

namespace rtl {
namespace {

// Comma decimals with dot thousands are the reverse of the invariant settings, so a row shows that
// the separators come from the settings passed in, not from fixed characters.
TFormatSettings CommaDecimal() {
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  return fs;
}

// An exact half goes to the even neighbour: 100.5 goes down to 100, 101.5 up to 102 and -2.5 to
// -2. Values just off the half, such as 2.4999, round to nearest. 101 * 1.5 is exactly 151.5, so
// it lands on 152.
TEST(Rounding, HalfEvenAndFriends) {
  const std::pair<double, int64_t> cases[] = {
      {100.5, 100}, {101.5, 102}, {-2.5, -2},  {-3.5, -4}, {0.5, 0},         {-0.5, 0},
      {1.5, 2},     {2.4999, 2},  {2.5001, 3}, {-7.2, -7}, {101 * 1.5, 152}, {4503599627370497.0, 4503599627370497},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(RoundHalfEven(in), out) << in;
  EXPECT_EQ(Trunc(-2.7), -2);
  EXPECT_EQ(Trunc(2.7), 2);
  // Floor and Ceil move toward minus and plus infinity, so -2.5 floors to -3, while Trunc drops
  // -2.7 toward zero to -2.
  EXPECT_EQ(Floor(-2.5), -3);
  EXPECT_EQ(Ceil(2.1), 3);
  // NaN and magnitudes beyond the int64 range (about 9.22e18) have no integer result, so rounding
  // and truncation both throw EInvalidOp.
  EXPECT_THROW(RoundHalfEven(std::nan("")), EInvalidOp);
  EXPECT_THROW(RoundHalfEven(1e19), EInvalidOp);
  EXPECT_THROW(Trunc(-1e19), EInvalidOp);
}

// A '#' prints a digit only when it is significant, so 0.5 loses its leading zero and zero prints
// as empty text. A '0' forces a digit, so "000" pads 7 to "007". Quoted text is copied as is, ','
// turns on grouping, and ';' splits the positive, negative and zero sections. The '0' patterns
// round halves away from zero (2.5 to 3, -2.5 to -3), unlike RoundHalfEven. 999.999 rounds to
// 1000.00, then the '#' digits drop the zero fraction.
TEST(FloatText, FormatFloatTable) {
  struct Case {
    const char* format;
    double value;
    const char* expected;
  } cases[] = {
      {"#.##", 1.5, "1.5"},
      {"#.##", 2, "2"},
      {"#.##", 0.5, ".5"},
      {"#.##", 1234.567, "1234.57"},
      {"#.##", 0, ""},
      {"#.##", 0.001, ""},
      {"#.##", -1.5, "-1.5"},
      {"0.00", 1.005, "1.01"},  // 15 significant digits first, then halves away from zero
      {"0.##'KB'", 12.345, "12.35KB"},
      {"0", 0.5, "1"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0.00", -0.001, "0.00"},
      {"000", 7, "007"},
      {"#,##0", 1234567, "1,234,567"},
      {"#,##0", 12, "12"},
      {"#,##0.00", -1234.5, "-1,234.50"},
      {"#,##0.00;(#,##0.00)", -1234.5, "(1,234.50)"},
      {"#,##0.00;;Zero", 0, "Zero"},
      {"#.## MB", 999.999, "1000 MB"},
      {"", 1.5, "1.5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatFloat(c.format, c.value), c.expected) << c.format << " " << c.value;
  }
  // The ',' in a pattern still means grouping, but the output uses the characters from the
  // settings, so 1234.5 becomes "1.234,50".
  EXPECT_EQ(FormatFloat("#.##", 1.5, CommaDecimal()), "1,5");
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, CommaDecimal()), "1.234,50");
}

// Up to 15 significant digits are printed, so 0.1 + 0.2 shows as 0.3. Fixed notation holds for
// decimal exponents from -4 to 14; 0.00001 and 1e15 switch to the E form, and 123456789012345678
// is cut to 15 digits within it.
TEST(FloatText, FloatToStrTable) {
  const std::pair<double, const char*> cases[] = {
      {2, "2"},
      {1.5, "1.5"},
      {0.1 + 0.2, "0.3"},
      {-123.456, "-123.456"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {1.5e-7, "1.5E-7"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},
      {1e20, "1E20"},
      {123456789012345678.0, "1.23456789012346E17"},
      {0, "0"},
      {std::numeric_limits<double>::infinity(), "INF"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(FloatToStr(in), out) << in;
  EXPECT_EQ(FloatToStr(1.5, CommaDecimal()), "1,5");
}

// Surrounding spaces, a bare leading or trailing point and a signed exponent are accepted.
// Thousands separators, the other settings' decimal character, a cut exponent, a lone point and
// out-of-range values such as 1e999 are rejected.
TEST(FloatText, StrToFloatTable) {
  const TFormatSettings& inv = InvariantFormatSettings();
  const TFormatSettings comma = CommaDecimal();
  struct Case {
    const char* text;
    const TFormatSettings* settings;
    bool ok;
    double value;
  } cases[] = {
      {" 1.5 ", &inv, true, 1.5},    {"-.5", &inv, true, -0.5},  {"5.", &inv, true, 5},     {"+1e3", &inv, true, 1000},
      {"2.5E-2", &inv, true, 0.025}, {"1,5", &comma, true, 1.5}, {"1,5", &inv, false, 0},   {"1.5", &comma, false, 0},
      {"", &inv, false, 0},          {"1.2.3", &inv, false, 0},  {"1,000", &inv, false, 0}, {"1e", &inv, false, 0},
      {"abc", &inv, false, 0},       {"1e999", &inv, false, 0},  {".", &inv, false, 0},
  };
  for (const Case& c : cases) {
    double v = -99;
    EXPECT_EQ(TryStrToFloat(c.text, v, *c.settings), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
  // StrToFloat throws EConvertError on text the Try form refuses, while StrToFloatDef returns the
  // given default instead.
  EXPECT_THROW(StrToFloat("x"), EConvertError);
  EXPECT_DOUBLE_EQ(StrToFloatDef("x", 2.5), 2.5);
}

// Leading spaces are allowed, but trailing spaces and a leading tab are not. '$', "0x" and a bare
// 'x' all mark hex, and a sign may come before the prefix. Hex takes the full 32-bit pattern, so
// $FFFFFFFF reads as -1, while decimal 2147483648 and a nine-digit hex value overflow and fail.
TEST(Integers, ParseTable) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"12", true, 12},
      {"  12", true, 12},
      {"12 ", false, 0},
      {"+5", true, 5},
      {"-2147483648", true, INT32_MIN},
      {"2147483647", true, INT32_MAX},
      {"2147483648", false, 0},
      {"$FF", true, 255},
      {"0x1f", true, 31},
      {"x10", true, 16},
      {"-$10", true, -16},
      {"$FFFFFFFF", true, -1},
      {"$100000000", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"1.0", false, 0},
      {"$", false, 0},
      {"\t1", false, 0},
  };
  for (const Case& c : cases) {
    int32_t v = -99;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  // The 64-bit parser keeps the same rules at its own limits: one past INT64_MAX fails, and
  // sixteen F digits give -1.
  int64_t v64 = 0;
  EXPECT_TRUE(TryStrToInt64("9223372036854775807", v64));
  EXPECT_EQ(v64, INT64_MAX);
  EXPECT_TRUE(TryStrToInt64("-9223372036854775808", v64));
  EXPECT_EQ(v64, INT64_MIN);
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", v64));
  EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(StrToIntDef("zz", 7), 7);
  // StrToInt signals a failed parse by throwing EConvertError, whose message quotes the rejected
  // text; FAIL catches the case where nothing is thrown.
  try {
    StrToInt("4x");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'4x' is not a valid integer value");
  }
  EXPECT_EQ(IntToStr(-42), "-42");
  // IntToHex pads to the given minimum width but never cuts digits. A negative value prints as its
  // two's complement at the argument's width: 8 digits for 32-bit, 16 for 64-bit.
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(-1, 1), "FFFFFFFF");
  EXPECT_EQ(IntToHex(int64_t{-1}, 1), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(uint64_t{0xABCDEF}, 2), "ABCDEF");
}

// True prints as "-1" by default and as a word when asked. Parsing takes the words in any case and
// any number, with nonzero values such as 2.5 counting as true. In the table, -1 marks an expected
// failure.
TEST(Booleans, TextForms) {
  EXPECT_EQ(BoolToStr(true), "-1");
  EXPECT_EQ(BoolToStr(false, true), "False");
  const std::pair<const char*, int> cases[] = {{"true", 1}, {"FALSE", 0}, {"0", 0}, {"-1", 1},
                                               {"2.5", 1},  {"yes", -1},  {"", -1}};
  for (const auto& [text, expected] : cases) {
    bool v = false;
    const bool ok = TryStrToBool(text, v);
    EXPECT_EQ(ok ? int{v} : -1, expected) << text;
  }
  EXPECT_TRUE(StrToBoolDef("maybe", true));
}

// UpperCase and SameText change only ASCII letters, so a two-byte UTF-8 letter passes unchanged
// and does not match its capital. The Ansi variants map Unicode letters, including scripts beyond
// Latin-1, and keep malformed bytes.
TEST(Text, TrimCaseAndCompare) {
  EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  EXPECT_EQ(UpperCase("\xC3\xA4"
                      "bc"),
            "\xC3\xA4"
            "BC");  // A to Z only
  // a-umlaut b c sharp-s y-diaeresis: sharp s has no one-letter capital and stays.
  EXPECT_EQ(AnsiUpperCase("\xC3\xA4"
                          "bc\xC3\x9F\xC3\xBF"),
            "\xC3\x84"
            "BC\xC3\x9F\xC5\xB8");
  // G-breve, capital sigma, Cyrillic ZHE and IO.
  EXPECT_EQ(AnsiLowerCase("\xC4\x9E\xCE\xA3\xD0\x96\xD0\x81"), "\xC4\x9F\xCF\x83\xD0\xB6\xD1\x91");
  EXPECT_EQ(AnsiUpperCase("a\xFF"
                          "b"),
            "A\xFF"
            "B");  // malformed bytes kept
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_TRUE(SameText("Hello", "hELLO"));
  EXPECT_FALSE(SameText("\xC3\xA4", "\xC3\x84"));
  EXPECT_TRUE(AnsiSameText("\xC3\xA4\xC3\xB6", "\xC3\x84\xC3\x96"));
  // The Ansi comparison puts lower case before upper case of the same letter, yet still orders 'A'
  // before 'b', so it is not plain byte order.
  EXPECT_LT(AnsiCompareStr("a", "A"), 0);
  EXPECT_LT(AnsiCompareStr("A", "b"), 0);
  EXPECT_GT(AnsiCompareStr("b", "A"), 0);
  EXPECT_EQ(AnsiCompareStr("Ab", "Ab"), 0);
  // When one string is a case-insensitive prefix of the other, the longer one compares greater.
  EXPECT_GT(AnsiCompareText("abc", "AB"), 0);
}

// Positions are 1-based, with 0 for not found, and an empty needle finds nothing. PosEx starts at
// the given offset and returns 0 once that offset is past the text. Copy clamps its arguments: a
// start below 1 acts as 1, a count past the end is cut short, and a start past the end gives empty
// text.
TEST(Text, PositionsAndReplace) {
  EXPECT_EQ(Pos("lo", "hello"), 4);
  EXPECT_EQ(Pos("", "hello"), 0);
  EXPECT_EQ(PosEx("l", "hello", 4), 4);
  EXPECT_EQ(PosEx("l", "hello", 5), 0);
  EXPECT_EQ(PosEx("l", "hello", 9), 0);
  EXPECT_EQ(Copy("hello", 2, 3), "ell");
  EXPECT_EQ(Copy("hello", 0, 2), "he");
  EXPECT_EQ(Copy("hello", 4, 100), "lo");
  EXPECT_EQ(Copy("hello", 10, 2), "");
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    TReplaceFlags flags;
    const char* expected;
  } cases[] = {
      {"aXbxc", "x", "-", 0, "aXb-c"},
      {"aXbxc", "x", "-", rfIgnoreCase, "a-bxc"},
      {"aXbxc", "x", "-", rfReplaceAll | rfIgnoreCase, "a-b-c"},
      {"aXbxc", "x", "-", rfReplaceAll, "aXb-c"},
      {"\xC3\x84"
       "B\xC3\xA4",
       "\xC3\xA4", "o", rfReplaceAll | rfIgnoreCase, "oBo"},
      {"aa", "a", "aa", rfReplaceAll, "aaaa"},
      {"abc", "", "x", rfReplaceAll, "abc"},
  };
  // Without rfReplaceAll only the first match changes, and rfIgnoreCase lets 'X' match, with
  // Unicode folding in the non-ASCII row. Inserted text is not searched again, so replacing "a"
  // with "aa" gives "aaaa" and ends. An empty pattern leaves the text unchanged.
  for (const Case& c : cases) EXPECT_EQ(StringReplace(c.text, c.from, c.to, c.flags), c.expected) << c.text;
}

}  // namespace
}  // namespace rtl
