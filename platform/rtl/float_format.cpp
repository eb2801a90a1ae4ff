// Float text: the general form, picture formats and parsing with a chosen decimal separator.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/rtl/sys_utils.h"

namespace rtl {

namespace {

// Significant digits used both for the digit string in ToDecimal and for the general form in
// FloatToStr.
constexpr int kPrecision = 15;

// |value| as significant decimal digits d1d2... (no trailing zeros) and an exponent e with
// |value| = 0.d1d2... x 10^e; value 0 gives empty digits.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

// Prints the magnitude in scientific notation with 15 significant digits and drops the point, so
// the sign is lost and callers track it. Example: 1234.5 prints as 1.23450000000000e+03, giving
// digits 123450000000000 and then 12345 once trailing zeros are trimmed.
Decimal ToDecimal(double value) {
  Decimal d;
  if (value == 0) return d;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.*e", kPrecision - 1, std::fabs(value));
  const char* p = buf;
  for (; *p != 'e'; ++p) {
    if (*p != '.') d.digits.push_back(*p);
  }
  // The printed exponent is for the d.ddd form; adding 1 converts it to the 0.ddd form, so 1234.5
  // gets exponent 4.
  d.exponent = std::atoi(p + 1) + 1;
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// Keeps `fraction` digits after the decimal point, halves away from zero.
void RoundAt(Decimal& d, int fraction) {
  // keep is the number of digits left of the cut. Example: digits 12345 with exponent 2 (12.345)
  // and fraction 2 give keep 4; the dropped digit is 5, so the result is 1235 (12.35).
  const int keep = d.exponent + fraction;
  // Every digit lies at least two places past the cut, so the value rounds to zero. Example: 0.006
  // with fraction 1 gives keep -1.
  if (keep < 0) {
    d.digits.clear();
    return;
  }
  // Already within the requested places, so nothing is dropped.
  if (keep >= static_cast<int>(d.digits.size())) return;
  // Only the first dropped digit decides. The digits are unsigned, so rounding up moves away from
  // zero for either sign.
  const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
  d.digits.resize(static_cast<std::size_t>(keep));
  if (up) {
    int i = keep - 1;
    // A carry turns trailing 9s into 0s. Example: 1996 with keep 3 becomes 200, which trims to 2
    // with the same exponent.
    while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') {
      d.digits[static_cast<std::size_t>(i)] = '0';
      --i;
    }
    if (i >= 0) {
      ++d.digits[static_cast<std::size_t>(i)];
    } else {
      // The carry ran past the first digit, or no digit was kept, so a new leading 1 raises the
      // exponent. Example: 0.06 with fraction 1 has keep 0 and becomes digits 1 with exponent 0,
      // i.e. 0.1.
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
}

// Splits on semicolons outside single or double quotes and keeps empty pieces, so "0;;" yields
// three sections. The result is never empty.
std::vector<std::string_view> SplitSections(std::string_view format) {
  std::vector<std::string_view> sections;
  std::size_t start = 0;
  char quote = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      sections.push_back(format.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(format.substr(start));
  return sections;
}

// Counts the digit placeholders in one section. minInt is the run from the first integer '0' to
// the point, and minFrac is the place of the last fractional '0'.
struct Picture {
  int intPlaces = 0;
  int minInt = 0;
  int fracPlaces = 0;
  int minFrac = 0;
  bool thousands = false;
};

// Quoted text is skipped. Example: #,##0.0# gives intPlaces 4, firstZero 3, minInt 1, fracPlaces
// 2, minFrac 1 and thousands set.
Picture Analyse(std::string_view section) {
  Picture pic;
  bool afterPoint = false;
  int firstZero = -1;
  char quote = 0;
  for (const char c : section) {
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '.') {
      afterPoint = true;
    } else if (c == ',') {
      if (!afterPoint) pic.thousands = true;
    } else if (c == '0' || c == '#') {
      if (afterPoint) {
        ++pic.fracPlaces;
        if (c == '0') pic.minFrac = pic.fracPlaces;
      } else {
        if (c == '0' && firstZero < 0) firstZero = pic.intPlaces;
        ++pic.intPlaces;
      }
    }
  }
  if (firstZero >= 0) pic.minInt = pic.intPlaces - firstZero;
  return pic;
}

// Builds padded integer digits and trimmed fraction digits, then walks the section copying
// literals and filling placeholders.
std::string Render(std::string_view section, const Picture& pic, const Decimal& d, bool negative,
                   const TFormatSettings& fs) {
  // Integer digits, padded to the picture's minimum.
  std::string intDigits;
  // An exponent of 0 or below gives no integer digits; positions past the stored digits are zeros.
  for (int i = 0; i < d.exponent; ++i) {
    intDigits.push_back(i < static_cast<int>(d.digits.size()) ? d.digits[static_cast<std::size_t>(i)] : '0');
  }
  if (static_cast<int>(intDigits.size()) < pic.minInt) {
    intDigits.insert(0, static_cast<std::size_t>(pic.minInt) - intDigits.size(), '0');
  }
  std::string fracDigits;
  for (int i = 0; i < pic.fracPlaces; ++i) {
    // at is negative for values below 0.1. Example: 0.05 (digits 5, exponent -1) gives fraction
    // digits 0 then 5.
    const int at = d.exponent + i;
    const bool have = at >= 0 && at < static_cast<int>(d.digits.size());
    fracDigits.push_back(have ? d.digits[static_cast<std::size_t>(at)] : '0');
  }
  while (static_cast<int>(fracDigits.size()) > pic.minFrac && fracDigits.back() == '0') fracDigits.pop_back();

  const int length = static_cast<int>(intDigits.size());
  std::string out;
  if (negative) out.push_back('-');
  // A separator follows each nonzero multiple-of-three position, so 1234567 renders as 1,234,567.
  auto emitDigit = [&](int position) {  // position counted from the right, 0 = units
    out.push_back(intDigits[static_cast<std::size_t>(length - 1 - position)]);
    if (pic.thousands && position > 0 && position % 3 == 0) out.push_back(fs.ThousandSeparator);
  };
  int intSeen = 0;
  int fracSeen = 0;
  bool afterPoint = false;
  char quote = 0;
  for (const char c : section) {
    if (quote != 0) {
      if (c == quote)
        quote = 0;
      else
        out.push_back(c);
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '.') {
      // Only the first point counts, matching Analyse.
      if (afterPoint) continue;
      afterPoint = true;
      // A picture with no integer placeholders still prints the integer part, so .00 with 12.5
      // gives 12.50.
      if (pic.intPlaces == 0) {
        for (int p = length - 1; p >= 0; --p) emitDigit(p);
      }
      // The separator appears only if fraction digits survive trimming, so 0.## with 3 gives 3.
      if (!fracDigits.empty()) out.push_back(fs.DecimalSeparator);
    } else if (c == ',') {
    } else if (c == '0' || c == '#') {
      if (afterPoint) {
        if (fracSeen < static_cast<int>(fracDigits.size())) {
          out.push_back(fracDigits[static_cast<std::size_t>(fracSeen)]);
        }
        ++fracSeen;
      } else {
        // Placeholders are numbered from the right, with the units place at 0.
        const int position = pic.intPlaces - 1 - intSeen;
        if (intSeen == 0) {
          // The first integer placeholder also prints every digit too long for the picture, so 0
          // with 1234 gives 1234.
          for (int p = length - 1; p > position; --p) emitDigit(p);
        }
        if (position < length) emitDigit(position);
        ++intSeen;
      }
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Only called for non-finite values, so anything that is not NaN is an infinity.
std::string SpecialText(double value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

}  // namespace

std::string FloatToStr(double value) { return FloatToStr(value, FormatSettings()); }

// %g chooses fixed or scientific form and drops trailing zeros. The exponent is rewritten with E,
// no plus sign and no leading zeros, so 1.5e-07 becomes 1.5E-7.
std::string FloatToStr(double value, const TFormatSettings& settings) {
  if (!std::isfinite(value)) return SpecialText(value);
  // Also true for -0.0, so -0 never appears.
  if (value == 0) return "0";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.*g", kPrecision, value);
  std::string out;
  for (const char* p = buf; *p != 0; ++p) {
    if (*p == '.') {
      out.push_back(settings.DecimalSeparator);
    } else if (*p == 'e') {
      out.push_back('E');
      ++p;
      if (*p == '-') out.push_back('-');
      // Skips the sign character, which %g always writes.
      ++p;
      while (*p == '0' && p[1] != 0) ++p;
      out.append(p);
      break;
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

std::string FormatFloat(std::string_view format, double value) { return FormatFloat(format, value, FormatSettings()); }

std::string FormatFloat(std::string_view format, double value, const TFormatSettings& settings) {
  if (!std::isfinite(value)) return SpecialText(value);
  // Magnitudes of 1e18 or more fall back to the general form.
  if (format.empty() || std::fabs(value) >= 1e18) return FloatToStr(value, settings);
  const std::vector<std::string_view> sections = SplitSections(format);
  // Missing sections read as empty, so an absent section and an empty one act alike.
  auto section = [&](std::size_t i) { return i < sections.size() ? sections[i] : std::string_view(); };

  std::string_view chosen = sections[0];
  // The negative section is given only the magnitude.
  bool ownSign = false;  // the section itself expresses the sign
  if (value < 0 && !section(1).empty()) {
    chosen = section(1);
    ownSign = true;
  }
  Picture pic = Analyse(chosen);
  Decimal d = ToDecimal(value);
  // Rounding comes before the zero check. Example: -0.004 with "0.00;(0.00);z" rounds to nothing
  // and prints z.
  RoundAt(d, pic.fracPlaces);
  if (d.digits.empty()) {
    // Zero, or rounded to zero: the zero section when there is one, never a sign.
    if (!section(2).empty()) {
      chosen = section(2);
      pic = Analyse(chosen);
    }
    return Render(chosen, pic, d, false, settings);
  }
  return Render(chosen, pic, d, value < 0 && !ownSign, settings);
}

bool TryStrToFloat(std::string_view text, double& value) { return TryStrToFloat(text, value, FormatSettings()); }

// Parses an optional sign, digits with at most one DecimalSeparator and an optional exponent,
// rebuilds them in from_chars syntax and parses that. value changes only on success.
bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& settings) {
  std::size_t i = 0;
  std::size_t n = text.size();
  while (i < n && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  while (n > i && static_cast<unsigned char>(text[n - 1]) <= ' ') --n;
  std::string normal;
  // A leading plus sign is dropped because from_chars rejects it.
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') normal.push_back('-');
    ++i;
  }
  int digits = 0;
  bool point = false;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      normal.push_back(c);
      ++digits;
    } else if (c == settings.DecimalSeparator && !point) {
      normal.push_back('.');
      point = true;
    } else {
      break;
    }
  }
  // Digits on either side of the point count, so .5 and 5. pass, while a lone sign or separator
  // fails.
  if (digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    normal.push_back('e');
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) normal.push_back(text[i++]);
    int expDigits = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i, ++expDigits) normal.push_back(text[i]);
    if (expDigits == 0) return false;
  }
  // Any leftover character, such as a second separator, makes the text invalid.
  if (i != n) return false;
  double parsed = 0;
  const auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), parsed);
  // Out-of-range results make from_chars report an error, which also fails.
  if (ec != std::errc() || end != normal.data() + normal.size() || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

double StrToFloat(std::string_view text) { return StrToFloat(text, FormatSettings()); }

double StrToFloat(std::string_view text, const TFormatSettings& settings) {
  double v = 0;
  if (!TryStrToFloat(text, v, settings)) {
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
  }
  return v;
}

double StrToFloatDef(std::string_view text, double def) { return StrToFloatDef(text, def, FormatSettings()); }

double StrToFloatDef(std::string_view text, double def, const TFormatSettings& settings) {
  double v = 0;
  return TryStrToFloat(text, v, settings) ? v : def;
}

}  // namespace rtl
