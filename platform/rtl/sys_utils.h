#pragma once
// Text and number helpers. Text is UTF-8; positions and lengths count bytes (1-based where noted).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/format_settings.h"
#include "platform/rtl/object.h"

namespace rtl {

using TBytes = std::vector<uint8_t>;

// ---- Integers ----
std::string IntToStr(int64_t value);
// Upper-case hexadecimal, at least `digits` digits; negative values show their two's complement
// in the width of their type (IntToHex(-1, 1) is "FFFFFFFF" for a 32-bit argument).
std::string IntToHex(int32_t value, int digits);
std::string IntToHex(uint32_t value, int digits);
std::string IntToHex(int64_t value, int digits);
std::string IntToHex(uint64_t value, int digits);

// Integer text: leading blanks (spaces only), an optional sign, decimal digits, or hexadecimal after "$",
// "0x" or "x". No trailing characters. Decimal must fit the signed range; hexadecimal may use the
// unsigned range and wraps ("$FFFFFFFF" is -1 as a 32-bit value). Failure: EConvertError / false.
int32_t StrToInt(std::string_view text);
int32_t StrToIntDef(std::string_view text, int32_t def);
bool TryStrToInt(std::string_view text, int32_t& value);
int64_t StrToInt64(std::string_view text);
int64_t StrToInt64Def(std::string_view text, int64_t def);
bool TryStrToInt64(std::string_view text, int64_t& value);

// ---- Floats ----
// The shortest general form with up to 15 significant digits: "2", "1.5", "0.0001", "1E-5", "1.5E20".
std::string FloatToStr(double value);
std::string FloatToStr(double value, const TFormatSettings& settings);
// Picture formats: "0" a digit always shown, "#" a digit shown when significant, "." the decimal point,
// "," anywhere in the integer part turns on thousands grouping, ";" separates the positive, negative
// and zero sections, quoted text and other characters are copied. The value is first taken to 15
// significant digits, then rounded at the last shown digit with halves away from zero (0.5 with "0"
// gives "1", 1.005 with "0.00" gives "1.01"). A value that rounds to zero has no sign, and "#" formats
// show nothing for it.
std::string FormatFloat(std::string_view format, double value);
std::string FormatFloat(std::string_view format, double value, const TFormatSettings& settings);
// Float text: blanks around, a sign, digits with at most one decimal separator, an optional exponent
// ("e" or "E", a sign, digits). No thousands separators. Failure: EConvertError / false.
double StrToFloat(std::string_view text);
double StrToFloat(std::string_view text, const TFormatSettings& settings);
double StrToFloatDef(std::string_view text, double def);
double StrToFloatDef(std::string_view text, double def, const TFormatSettings& settings);
bool TryStrToFloat(std::string_view text, double& value);
bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& settings);

// ---- Booleans ----
// "-1" / "0", or "True" / "False" with useBoolStrs.
std::string BoolToStr(bool value, bool useBoolStrs = false);
// "True" or "False" in any letter case, or any number (0 is false, every other value true).
bool TryStrToBool(std::string_view text, bool& value);
bool StrToBool(std::string_view text);
bool StrToBoolDef(std::string_view text, bool def);

// ---- Text ----
// Remove characters up to the blank (all control characters and the blank) at the ends.
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
// A to Z only.
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
// Also the letters of Latin-1, Latin Extended-A, Greek and Cyrillic; the byte length never changes.
std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);

// Ordinal byte comparisons; the Text forms ignore the case of A to Z. Results are <0, 0, >0.
int CompareStr(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
// Linguistic comparisons by code point with the case of the letters AnsiUpperCase knows folded.
// AnsiCompareStr equals 0 only for identical texts; texts that differ only in letter case order the
// lower-case letter first ("a" < "A" < "b"), as the platform's word sort does.
int AnsiCompareText(std::string_view a, std::string_view b);
int AnsiCompareStr(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);

// 1-based byte position of sub in text, 0 when absent or sub is empty. PosEx starts at offset.
int Pos(std::string_view sub, std::string_view text);
int PosEx(std::string_view sub, std::string_view text, int offset = 1);
// count bytes from the 1-based index, clamped to the text (an index below 1 counts as 1).
std::string Copy(std::string_view text, int64_t index, int64_t count);

enum TReplaceFlag : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
using TReplaceFlags = unsigned;
// Replaces the first (or every) occurrence of oldPattern; rfIgnoreCase matches as AnsiSameText.
std::string StringReplace(std::string_view text, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags);

}  // namespace rtl
