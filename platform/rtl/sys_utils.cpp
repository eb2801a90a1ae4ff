/*
 * Implements the header's integer, boolean and text helpers: parsing and formatting, trimming,
 * case mapping, comparison and searching. NextCodePoint walks text as UTF-8 and maps each invalid
 * byte to a value of its own, so comparisons still order every input. LowerOf and UpperOf hold
 * only mappings that keep the UTF-8 length. That lets MapCase copy unchanged spans as they stand,
 * and lets StringReplace search upper-cased text and cut the original at the same offsets. The
 * integer parsers share ParseInteger, which checks a magnitude against a limit given per type and
 * sign.
 */
#include "platform/rtl/sys_utils.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/rtl/text_encoding.h"

namespace rtl {

namespace {

// One code point of UTF-8 at s[i]; a byte that starts no valid sequence stands for itself, mapped to
// U+DC80..U+DCFF so that it never equals a real character.
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
  // Utf8SequenceAt gives 0 when no valid sequence starts at i. One byte is then consumed, so the
  // walk always advances: the lone byte 0xE9 becomes 0xDCE9.
  char32_t cp = 0;
  const std::size_t len = Utf8SequenceAt(s, i, cp);
  if (len == 0) return 0xDC00 + static_cast<unsigned char>(s[i++]);
  i += len;
  return cp;
}

// Simple case mappings whose two forms have the same UTF-8 length.
char32_t LowerOf(char32_t c) {
  // Latin-1 capitals 0xC0 to 0xDE gain 0x20, except 0xD7. In the first Latin Extended-A ranges the
  // capital is even, so setting the low bit lowers it. In 0x139..0x148 and 0x179..0x17E the
  // capital is odd and steps up by one. Greek 0x391..0x3A9 gains 0x20, except the gap at 0x3A2.
  // Cyrillic 0x410..0x42F gains 0x20 and 0x400..0x40F gains 0x50.
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  if (c <= 0xDE) return c == 0xD7 ? c : c + 0x20;
  if (c == 0x178) return 0xFF;
  if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
    return c | 1;
  }
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

// Mirrors LowerOf: the same ranges shifted back. The low bit is cleared for the even-capital
// pairs, an even code steps down by one for the odd-capital pairs, 0xFF maps to 0x178 and 0xF7
// stays.
char32_t UpperOf(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0xE0) return c;
  if (c <= 0xFE) return c == 0xF7 ? c : c - 0x20;
  if (c == 0xFF) return 0x178;
  if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
    return c & ~char32_t{1};
  }
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

// True only for code points UpperOf changes, so capitals, uncased characters and invalid bytes
// give false.
bool IsLower(char32_t c) { return UpperOf(c) != c; }

template <typename Map>
std::string MapCase(std::string_view text, Map map) {
  // When the mapping leaves a code point unchanged, its original bytes are copied, so invalid
  // bytes, which map to themselves, survive. Otherwise the mapped value is encoded again at the
  // same length.
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t cp = NextCodePoint(text, i);
    const char32_t mapped = map(cp);
    if (mapped == cp) {
      out.append(text.substr(start, i - start));  // keeps malformed bytes as they are
    } else {
      AppendUtf8CodePoint(out, mapped);
    }
  }
  return out;
}

int Sign(int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Compares as unsigned, so bytes of multi-byte UTF-8 sequences (0x80 and up) never count as blank.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

[[noreturn]] void InvalidInteger(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

// Parses integer text into a magnitude; false on syntax errors or magnitudes above `limit`.
bool ParseInteger(std::string_view s, uint64_t decimalPositiveLimit, uint64_t decimalNegativeLimit, uint64_t hexLimit,
                  bool& negative, uint64_t& magnitude) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  // Hexadecimal is marked by "$", a bare "x" or "X", or "0x". The sign must come before the
  // marker, so "-$10" parses and "$-10" fails on the '-'.
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Fails when nothing follows the sign or the marker, so "", "-" and "0x" are rejected, while "0"
  // parses as decimal.
  if (i >= s.size()) return false;
  // The negative decimal limit is one above the positive one, so the most negative value parses.
  // Hexadecimal uses one unsigned limit whatever the sign.
  const uint64_t limit = hex ? hexLimit : negative ? decimalNegativeLimit : decimalPositiveLimit;
  const unsigned base = hex ? 16 : 10;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    unsigned d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    // The check comes before the multiply, so v never wraps. With the limit 2147483647 and the
    // text "2147483648", v is 214748364 at the last digit and (2147483647-8)/10 is 214748363, so
    // parsing fails.
    if (v > (limit - d) / base) return false;
    v = v * base + d;
  }
  magnitude = v;
  return true;
}

}  // namespace

// ---- Integers ----

std::string IntToStr(int64_t value) { return std::to_string(value); }

namespace {
// Emits nibbles from the low end, pads with '0' up to digits, then reverses. The do-while gives
// "0" for zero, and a value wider than digits is kept whole.
std::string Hex(uint64_t v, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  do {
    out.push_back(kDigits[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  while (static_cast<int>(out.size()) < digits) out.push_back('0');
  std::reverse(out.begin(), out.end());
  return out;
}
}  // namespace

std::string IntToHex(int32_t value, int digits) { return Hex(static_cast<uint32_t>(value), digits); }
std::string IntToHex(uint32_t value, int digits) { return Hex(value, digits); }
std::string IntToHex(int64_t value, int digits) { return Hex(static_cast<uint64_t>(value), digits); }
std::string IntToHex(uint64_t value, int digits) { return Hex(value, digits); }

bool TryStrToInt64(std::string_view text, int64_t& value) {
  bool negative = false;
  uint64_t m = 0;
  if (!ParseInteger(text, (uint64_t{1} << 63) - 1, uint64_t{1} << 63, std::numeric_limits<uint64_t>::max(), negative,
                    m)) {
    return false;
  }
  // Unsigned 0 - m negates without overflow, so m = 2^63 with a minus sign yields the most
  // negative int64_t. A hexadecimal magnitude above 2^63-1 wraps to a negative value.
  value = negative ? static_cast<int64_t>(0 - m) : static_cast<int64_t>(m);
  return true;
}

bool TryStrToInt(std::string_view text, int32_t& value) {
  bool negative = false;
  uint64_t m = 0;
  // "$FFFFFFFF" gives m = 4294967295, whose 32 bits read back as -1. "-$1" gives 0u - 1, also -1.
  if (!ParseInteger(text, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, negative, m)) return false;
  const auto bits = static_cast<uint32_t>(m);
  value = static_cast<int32_t>(negative ? 0u - bits : bits);
  return true;
}

int32_t StrToInt(std::string_view text) {
  int32_t v = 0;
  if (!TryStrToInt(text, v)) InvalidInteger(text);
  return v;
}

int32_t StrToIntDef(std::string_view text, int32_t def) {
  int32_t v = 0;
  return TryStrToInt(text, v) ? v : def;
}

int64_t StrToInt64(std::string_view text) {
  int64_t v = 0;
  if (!TryStrToInt64(text, v)) InvalidInteger(text);
  return v;
}

int64_t StrToInt64Def(std::string_view text, int64_t def) {
  int64_t v = 0;
  return TryStrToInt64(text, v) ? v : def;
}

// ---- Booleans ----

std::string BoolToStr(bool value, bool useBoolStrs) {
  if (useBoolStrs) return value ? "True" : "False";
  return value ? "-1" : "0";
}

bool TryStrToBool(std::string_view text, bool& value) {
  if (SameText(text, "True")) {
    value = true;
    return true;
  }
  if (SameText(text, "False")) {
    value = false;
    return true;
  }
  // Other text goes to TryStrToFloat, so "0.0" is false, "2" is true, and text that is not a
  // number fails.
  double number = 0;
  if (!TryStrToFloat(text, number)) return false;
  value = number != 0;
  return true;
}

bool StrToBool(std::string_view text) {
  bool v = false;
  if (!TryStrToBool(text, v)) throw EConvertError("'" + std::string(text) + "' is not a valid boolean value");
  return v;
}

bool StrToBoolDef(std::string_view text, bool def) {
  bool v = false;
  return TryStrToBool(text, v) ? v : def;
}

// ---- Text ----

std::string Trim(std::string_view text) { return TrimLeft(TrimRight(text)); }

std::string TrimLeft(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlankOrControl(text[i])) ++i;
  return std::string(text.substr(i));
}

std::string TrimRight(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && IsBlankOrControl(text[n - 1])) --n;
  return std::string(text.substr(0, n));
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  // Only ASCII letters change; bytes of multi-byte UTF-8 sequences are at least 0x80 and pass
  // through.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string AnsiUpperCase(std::string_view text) { return MapCase(text, UpperOf); }
std::string AnsiLowerCase(std::string_view text) { return MapCase(text, LowerOf); }

// string_view::compare orders the bytes as unsigned through char_traits<char>, and Sign reduces
// the result to -1, 0 or 1.
int CompareStr(std::string_view a, std::string_view b) { return Sign(a.compare(b)); }

int CompareText(std::string_view a, std::string_view b) {
  // Folds a to z up to capitals, then compares unsigned bytes, so '_' (0x5F) sorts after every
  // letter. When one text is a prefix of the other, the shorter one sorts first.
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'a' && ca <= 'z') ca -= 32;
    if (cb >= 'a' && cb <= 'z') cb -= 32;
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return Sign(static_cast<int64_t>(a.size()) - static_cast<int64_t>(b.size()));
}

// Texts of different lengths fail on the size check before any byte is compared.
bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }

int AnsiCompareText(std::string_view a, std::string_view b) {
  // Both texts advance one code point at a time, each folded through LowerOf. Whichever text runs
  // out first sorts first.
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t ca = LowerOf(NextCodePoint(a, i));
    const char32_t cb = LowerOf(NextCodePoint(b, j));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

int AnsiCompareStr(std::string_view a, std::string_view b) {
  // Only texts equal under folding reach the second pass. At their first differing code point the
  // lower-case one sorts first, so "a" < "A". Two non-lower code points compare by value.
  const int folded = AnsiCompareText(a, b);
  if (folded != 0) return folded;
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t ca = NextCodePoint(a, i);
    const char32_t cb = NextCodePoint(b, j);
    if (ca != cb) return IsLower(ca) ? -1 : IsLower(cb) ? 1 : (ca < cb ? -1 : 1);
  }
  return 0;
}

bool AnsiSameText(std::string_view a, std::string_view b) { return AnsiCompareText(a, b) == 0; }

int Pos(std::string_view sub, std::string_view text) { return PosEx(sub, text, 1); }

int PosEx(std::string_view sub, std::string_view text, int offset) {
  // Returns 0 for an empty sub or an offset outside 1..size. PosEx("b", "abcb", 3) searches from
  // index 2, finds 3 and returns 4.
  if (sub.empty() || offset < 1 || static_cast<std::size_t>(offset) > text.size()) return 0;
  const std::size_t at = text.find(sub, static_cast<std::size_t>(offset - 1));
  return at == std::string_view::npos ? 0 : static_cast<int>(at + 1);
}

std::string Copy(std::string_view text, int64_t index, int64_t count) {
  if (index < 1) index = 1;
  // substr shortens count to what remains, so Copy("abc", 2, 10) is "bc". An index past the end
  // returns empty before substr could throw.
  if (count <= 0 || index > static_cast<int64_t>(text.size())) return {};
  return std::string(text.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count)));
}

std::string StringReplace(std::string_view text, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags) {
  // An empty pattern would match at the same position forever once rfReplaceAll is set.
  if (oldPattern.empty()) return std::string(text);
  // The folded forms keep every byte offset, so matches found in them map straight back.
  const bool ignoreCase = (flags & rfIgnoreCase) != 0;
  const std::string haystack = ignoreCase ? AnsiUpperCase(text) : std::string(text);
  const std::string needle = ignoreCase ? AnsiUpperCase(oldPattern) : std::string(oldPattern);
  std::string out;
  // from moves past each match, so matches never overlap: "aa" in "aaa" is replaced once and the
  // last "a" stays. Without rfReplaceAll the loop ends after the first replacement, and the rest
  // is copied unchanged.
  std::size_t from = 0;
  while (true) {
    const std::size_t at = haystack.find(needle, from);
    if (at == std::string::npos) break;
    out.append(text.substr(from, at - from));
    out.append(newPattern);
    from = at + needle.size();
    if ((flags & rfReplaceAll) == 0) break;
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace rtl
