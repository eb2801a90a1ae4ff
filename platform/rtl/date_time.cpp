/*
 * Converts between calendar fields and day-count date-time values, formats them through token
 * strings and parses text back into them. Every decode goes through SplitValue, which rounds to
 * whole milliseconds and splits a value into a signed day and a time of day that counts forward
 * from midnight. Arithmetic goes through LinearMSecs and FromLinearMSecs, so steps are continuous
 * across day zero. Formatting decodes once into Parts and walks the format in AppendFormat, which
 * may recurse into the named formats of the settings. Parsing runs a Scanner over the text,
 * reading a date in the order of the short date format, then an optional time, and otherwise a
 * time alone.
 */
#include "platform/rtl/date_time.h"

#include <sys/time.h>

#include <cmath>
#include <ctime>

#include "platform/rtl/object.h"
#include "platform/rtl/rounding.h"

namespace rtl {

namespace {

// Integer milliseconds per day, so day and time arithmetic stays exact; MSecsPerDay from the
// header is the double twin.
constexpr int64_t kMSecsPerDay = 86400000;
// Days from 1970-01-01 to 1899-12-30.
constexpr int64_t kDaysTo1899 = -25569;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March so that the leap day falls last; January and February belong to
  // the year before. Trace for 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 *
  // 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Floor division for negative years; an era is 400 Gregorian years, which is 146097 days.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the year counted from March 1, from 0 to 365.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil: moves day 0 to the March-based origin and splits the count into
// 400-year eras.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Year within the era, taking out the leap days at the 4-, 100- and 400-year boundaries.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Months 1 and 2 move back into the following civil year, undoing the March start.
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// The day number and the milliseconds into that day, as the encoding defines them.
struct Split {
  // Truncated toward zero, so a negative value keeps its negative whole part.
  int64_t day;
  // Always 0 to 86399999, whatever the sign of the value.
  int64_t msec;
};

Split SplitValue(TDateTime value) {
  // Rounding before the split makes a value within half a millisecond of midnight roll into the
  // next day. Trace for -1.25: total -108000000, day -1, msec 21600000 (06:00).
  const int64_t total = RoundHalfEven(value * MSecsPerDay);
  Split s{total / kMSecsPerDay, (total < 0 ? -total : total) % kMSecsPerDay};
  return s;
}

TDateTime Compose(int64_t day, int64_t msec) {
  const double time = static_cast<double>(msec) / MSecsPerDay;
  // For a negative day the time is subtracted, so the fraction still counts forward from midnight.
  return day < 0 ? static_cast<double>(day) - time : static_cast<double>(day) + time;
}

// Milliseconds along the time line from 1899-12-30 00:00.
int64_t LinearMSecs(TDateTime value) {
  // Trace for -1.25: -86400000 + 21600000 = -64800000, which is 18 hours before day zero.
  const Split s = SplitValue(value);
  return s.day * kMSecsPerDay + s.msec;
}

TDateTime FromLinearMSecs(int64_t ms) {
  // C++ division truncates toward zero, so a negative remainder is moved into the previous day.
  int64_t day = ms / kMSecsPerDay;
  int64_t rest = ms % kMSecsPerDay;
  // Trace for -64800000: day 0, rest -64800000 becomes day -1, rest 21600000, which Compose turns
  // into -1.25.
  if (rest < 0) {
    rest += kMSecsPerDay;
    --day;
  }
  return Compose(day, rest);
}

// The decoded fields that formatting reads; dow runs from 1 (Sunday) to 7, and hasTime is false
// only at midnight after rounding.
struct Parts {
  int year, month, day, hour, min, sec, msec, dow;
  bool hasTime;
};

Parts Decode(TDateTime value) {
  const Split s = SplitValue(value);
  Parts p{};
  // Adding kDaysTo1899 turns the 1899-based day into the 1970-based count that CivilFromDays
  // takes.
  CivilFromDays(s.day + kDaysTo1899, p.year, p.month, p.day);
  p.hour = static_cast<int>(s.msec / 3600000);
  p.min = static_cast<int>(s.msec / 60000 % 60);
  p.sec = static_cast<int>(s.msec / 1000 % 60);
  p.msec = static_cast<int>(s.msec % 1000);
  // 1899-12-30 was a Saturday (7).
  p.dow = static_cast<int>(((s.day % 7) + 7 + 6) % 7) + 1;
  p.hasTime = s.msec != 0;
  return p;
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month outside 1 to 12 gives 0, so any day check against it fails.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
  // Years 1 to 9999 only; the leap day is checked through DaysInAMonth.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month)) {
    return false;
  }
  // 1899-12-30 gives -25569 - (-25569) = 0; 1970-01-01 gives 25569, the value of UnixDateDelta.
  value = static_cast<double>(DaysFromCivil(year, month, day) - kDaysTo1899);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime v = 0;
  if (!TryEncodeDate(year, month, day, v)) throw EConvertError("Invalid argument to date encode");
  return v;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& value) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999) {
    return false;
  }
  // Not rounded here; Decode rounds to the millisecond on the way back.
  value = ((hour * 3600000.0) + (min * 60000.0) + (sec * 1000.0) + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime v = 0;
  if (!TryEncodeTime(hour, min, sec, msec, v)) throw EConvertError("Invalid argument to time encode");
  return v;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& value) {
  TDateTime d = 0;
  TDateTime t = 0;
  if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, min, sec, msec, t)) return false;
  // Day -1 with time 0.25 gives -1.25, keeping the forward-counting fraction.
  value = d < 0 ? d - t : d + t;
  return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  TDateTime v = 0;
  if (!TryEncodeDateTime(year, month, day, hour, min, sec, msec, v)) {
    throw EConvertError("Invalid argument to date encode");
  }
  return v;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  const Parts p = Decode(value);
  year = p.year;
  month = p.month;
  day = p.day;
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
  const Parts p = Decode(value);
  hour = p.hour;
  min = p.min;
  sec = p.sec;
  msec = p.msec;
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec) {
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, min, sec, msec);
}

int DayOfWeek(TDateTime value) { return Decode(value).dow; }

TDateTime Now() {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  std::tm local{};
  const std::time_t seconds = tv.tv_sec;
  ::localtime_r(&seconds, &local);
  TDateTime v = 0;
  // A leap second of 60 is clamped to 59 because TryEncodeTime refuses it; microseconds become
  // whole milliseconds.
  TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                    local.tm_sec > 59 ? 59 : local.tm_sec, static_cast<int>(tv.tv_usec / 1000), v);
  return v;
}

TDateTime Date() {
  const Split s = SplitValue(Now());
  // Only the day part of the current local date-time, with the time dropped.
  return static_cast<double>(s.day);
}

// Seconds are added along the time line from 1970-01-01, so -2209226400 lands on -1.25 and not on
// -0.75.
TDateTime UnixToDateTime(int64_t unixTime) { return IncSecond(UnixDateDelta, unixTime); }

int64_t DateTimeToUnix(TDateTime value) {
  // Integer division truncates toward zero: -1500 ms gives -1.
  return (LinearMSecs(value) - static_cast<int64_t>(UnixDateDelta) * kMSecsPerDay) / 1000;
}

// IncDay(0.25, -1) gives -1.25; plain subtraction of the values would give -0.75.
TDateTime IncDay(TDateTime value, int64_t days) { return FromLinearMSecs(LinearMSecs(value) + days * kMSecsPerDay); }

TDateTime IncSecond(TDateTime value, int64_t seconds) { return FromLinearMSecs(LinearMSecs(value) + seconds * 1000); }

int64_t DaysBetween(TDateTime now, TDateTime then) {
  const int64_t span = LinearMSecs(now) - LinearMSecs(then);
  // The magnitude of the span in whole days, with part days dropped: 23 hours gives 0.
  return (span < 0 ? -span : span) / kMSecsPerDay;
}

// ---- Formatting ----

namespace {

// ASCII letters only; other bytes pass through unchanged.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool StartsNoCase(std::string_view s, std::size_t at, std::string_view what) {
  // A match that would run past the end of s is refused before any character is read.
  if (at + what.size() > s.size()) return false;
  for (std::size_t i = 0; i < what.size(); ++i) {
    if (Upper(s[at + i]) != Upper(what[i])) return false;
  }
  return true;
}

void AppendNumber(std::string& out, int value, int digits) {
  std::string n = std::to_string(value);
  // Pads with zeros up to digits and never truncates, so a 4-digit year under a width of 2 stays
  // whole.
  if (static_cast<int>(n.size()) < digits) out.append(static_cast<std::size_t>(digits) - n.size(), '0');
  out += n;
}

// Whether an am/pm marker follows before the next hour token.
bool TwelveHourClock(std::string_view f, std::size_t from) {
  // Text inside quotes is skipped; the first unquoted h ends the search with false, and the first
  // unquoted a decides it, so an 'a' that starts no marker also gives false.
  char quote = 0;
  for (std::size_t i = from; i < f.size(); ++i) {
    const char c = f[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == 'h' || c == 'H') {
      return false;
    } else if (c == 'a' || c == 'A') {
      return StartsNoCase(f, i, "am/pm") || StartsNoCase(f, i, "a/p") || StartsNoCase(f, i, "ampm");
    }
  }
  return false;
}

void AppendFormat(std::string& out, std::string_view f, const Parts& p, const TFormatSettings& fs, int level) {
  // Top-level formats run at level 0, so named formats nest at most two deep.
  if (level > 2) return;  // formats that name each other must not recurse forever
  // The last letter token; only letters update it, so in "h:mm" the colon does not stop mm from
  // being read as minutes.
  char lastToken = ' ';
  std::size_t i = 0;
  while (i < f.size()) {
    const char starter = f[i];
    char token = Upper(starter);
    if (token >= 'A' && token <= 'Z') {
      // m right after h means minutes.
      if (token == 'M' && lastToken == 'H') token = 'N';
      lastToken = token;
    }
    std::size_t count = 1;
    while (i + count < f.size() && f[i + count] == starter) ++count;
    switch (token) {
      case 'Y':
        i += count;
        // y or yy gives the last two digits, padded; three or more give the full year, padded to
        // four.
        if (count <= 2)
          AppendNumber(out, p.year % 100, 2);
        else
          AppendNumber(out, p.year, 4);
        break;
      case 'M':
        i += count;
        if (count <= 2)
          AppendNumber(out, p.month, static_cast<int>(count));
        else if (count == 3)
          out += fs.ShortMonthNames[static_cast<std::size_t>(p.month - 1)];
        else
          out += fs.LongMonthNames[static_cast<std::size_t>(p.month - 1)];
        break;
      case 'D':
        i += count;
        // d and dd are the number; ddd and dddd the names by weekday; five and six expand the
        // short and long date formats.
        if (count <= 2)
          AppendNumber(out, p.day, static_cast<int>(count));
        else if (count == 3)
          out += fs.ShortDayNames[static_cast<std::size_t>(p.dow - 1)];
        else if (count == 4)
          out += fs.LongDayNames[static_cast<std::size_t>(p.dow - 1)];
        else if (count == 5)
          AppendFormat(out, fs.ShortDateFormat, p, fs, level + 1);
        else
          AppendFormat(out, fs.LongDateFormat, p, fs, level + 1);
        break;
      case 'H': {
        i += count;
        int h = p.hour;
        // The look-ahead starts after this run, so only a marker that follows the hour switches to
        // the 12-hour clock.
        if (TwelveHourClock(f, i)) {
          // 0 becomes 12 and 13 to 23 become 1 to 11; 12 stays.
          if (h == 0)
            h = 12;
          else if (h > 12)
            h -= 12;
        }
        AppendNumber(out, h, count > 2 ? 2 : static_cast<int>(count));
        break;
      }
      case 'N':
        i += count;
        AppendNumber(out, p.min, count > 2 ? 2 : static_cast<int>(count));
        break;
      case 'S':
        i += count;
        AppendNumber(out, p.sec, count > 2 ? 2 : static_cast<int>(count));
        break;
      case 'Z':
        i += count;
        // 9 ms prints "9" under z and "009" under zzz.
        AppendNumber(out, p.msec, count > 3 ? 3 : static_cast<int>(count));
        break;
      case 'T':
        i += count;
        AppendFormat(out, count == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, p, fs, level + 1);
        break;
      case 'C':
        i += count;
        AppendFormat(out, fs.ShortDateFormat, p, fs, level + 1);
        // The time is left out only at exact midnight.
        if (p.hasTime) {
          out.push_back(' ');
          AppendFormat(out, fs.LongTimeFormat, p, fs, level + 1);
        }
        break;
      case 'A':
        if (StartsNoCase(f, i, "am/pm")) {
          // Copies the letters as written: characters 0 and 1 of "am/pm" before noon, 3 and 4 from
          // noon.
          out.append(f.substr(p.hour >= 12 ? i + 3 : i, 2));
          i += 5;
        } else if (StartsNoCase(f, i, "a/p")) {
          out.push_back(f[p.hour >= 12 ? i + 2 : i]);
          i += 3;
        } else if (StartsNoCase(f, i, "ampm")) {
          out += p.hour >= 12 ? fs.TimePMString : fs.TimeAMString;
          i += 4;
        } else {
          // An 'a' that starts no marker is copied as a plain character.
          out.push_back(starter);
          ++i;
        }
        break;
      case '/':
        out.push_back(fs.DateSeparator);
        ++i;
        break;
      case ':':
        out.push_back(fs.TimeSeparator);
        ++i;
        break;
      case '\'':
      case '"': {
        // An unclosed quote copies the rest of the format as text.
        const std::size_t close = f.find(starter, i + 1);
        const std::size_t end = close == std::string_view::npos ? f.size() : close;
        out.append(f.substr(i + 1, end - i - 1));
        i = close == std::string_view::npos ? f.size() : close + 1;
        break;
      }
      default:
        out.push_back(starter);
        ++i;
        break;
    }
  }
}

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime value) {
  return FormatDateTime(format, value, FormatSettings());
}

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings) {
  std::string out;
  // An empty format falls back to "c"; the value is decoded once for all tokens.
  AppendFormat(out, format.empty() ? std::string_view("c") : format, Decode(value), settings, 0);
  return out;
}

std::string DateTimeToStr(TDateTime value) { return FormatDateTime("c", value); }
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime("c", value, settings);
}

// ---- Parsing ----

namespace {

struct Scanner {
  std::string_view s;
  std::size_t pos = 0;

  // Only spaces count as blanks; tabs stop the scan.
  void Blanks() {
    while (pos < s.size() && s[pos] == ' ') ++pos;
  }
  bool AtEnd() const { return pos >= s.size(); }
  bool Char(char c) {
    Blanks();
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  // Up to four digits.
  bool Number(int& value, int& digits) {
    Blanks();
    value = 0;
    digits = 0;
    // At most four digits are read, so "20211" yields 2021 and leaves "1" for the next read.
    while (pos < s.size() && digits < 4 && s[pos] >= '0' && s[pos] <= '9') {
      value = value * 10 + (s[pos] - '0');
      ++digits;
      ++pos;
    }
    return digits > 0;
  }
  bool Word(std::string_view w) {
    Blanks();
    // An empty word is refused, since an empty prefix would match anywhere; TimeAMString may be
    // empty.
    if (w.empty() || !StartsNoCase(s, pos, w)) return false;
    pos += w.size();
    return true;
  }
};

enum class DateOrder { MDY, DMY, YMD };

// The first of y, m or d found decides the order; without any of them the order is month, day,
// year.
DateOrder OrderOf(std::string_view shortDateFormat) {
  for (const char c : shortDateFormat) {
    const char u = Upper(c);
    if (u == 'Y') return DateOrder::YMD;
    if (u == 'M') return DateOrder::MDY;
    if (u == 'D') return DateOrder::DMY;
  }
  return DateOrder::MDY;
}

int CurrentYear() {
  int y, m, d;
  DecodeDate(Now(), y, m, d);
  return y;
}

bool ScanDate(Scanner& sc, TDateTime& value, const TFormatSettings& fs) {
  int n1, n2, n3 = 0, l1, l2, l3 = 0;
  if (!sc.Number(n1, l1) || !sc.Char(fs.DateSeparator) || !sc.Number(n2, l2)) return false;
  const bool three = sc.Char(fs.DateSeparator);
  if (three && !sc.Number(n3, l3)) return false;
  int y, m, d, yLen;
  const DateOrder order = OrderOf(fs.ShortDateFormat);
  // With two numbers the year is this year and counts as four digits, so no century window
  // applies.
  if (!three) {
    y = CurrentYear();
    yLen = 4;
    if (order == DateOrder::DMY) {
      d = n1;
      m = n2;
    } else {
      m = n1;
      d = n2;
    }
  } else if (order == DateOrder::YMD) {
    y = n1;
    yLen = l1;
    m = n2;
    d = n3;
  } else if (order == DateOrder::DMY) {
    d = n1;
    m = n2;
    y = n3;
    yLen = l3;
  } else {
    m = n1;
    d = n2;
    y = n3;
    yLen = l3;
  }
  // With a window, base is this year minus the window: if base is 1975, 21 becomes 1921 and then,
  // below base, 2021, while 80 stays 1980. A window of 0 only puts the year into the current
  // century.
  if (yLen <= 2) {
    const int base = CurrentYear() - fs.TwoDigitYearCenturyWindow;
    y += base / 100 * 100;
    if (fs.TwoDigitYearCenturyWindow > 0 && y < base) y += 100;
  }
  return TryEncodeDate(y, m, d, value);
}

bool ScanTime(Scanner& sc, TDateTime& value, const TFormatSettings& fs) {
  int hour, min = 0, sec = 0, msec = 0, len;
  if (!sc.Number(hour, len)) return false;
  if (sc.Char(fs.TimeSeparator)) {
    if (!sc.Number(min, len)) return false;
    if (sc.Char(fs.TimeSeparator)) {
      if (!sc.Number(sec, len)) return false;
      // The digits after the separator are taken as milliseconds: ".5" is 5 ms, not 500.
      if (sc.Char(fs.DecimalSeparator) && !sc.Number(msec, len)) return false;
    }
  }
  int ampm = 0;
  // The settings' strings are tried first, then AM and PM in any case.
  if (sc.Word(fs.TimeAMString) || sc.Word("AM"))
    ampm = 1;
  else if (sc.Word(fs.TimePMString) || sc.Word("PM"))
    ampm = 2;
  if (ampm != 0) {
    if (hour > 12) return false;
    // 12 AM becomes 0 and 12 PM stays 12; with a marker any hour above 12 fails.
    if (hour == 12) hour = 0;
    if (ampm == 2) hour += 12;
  }
  return TryEncodeTime(hour, min, sec, msec, value);
}

}  // namespace

bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
  Scanner sc{text};
  TDateTime d = 0;
  if (!ScanDate(sc, d, settings)) return false;
  sc.Blanks();
  // Anything but spaces after the date makes the whole parse fail.
  if (!sc.AtEnd()) return false;
  value = d;
  return true;
}

bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
  Scanner sc{text};
  TDateTime t = 0;
  if (!ScanTime(sc, t, settings)) return false;
  sc.Blanks();
  if (!sc.AtEnd()) return false;
  value = t;
  return true;
}

bool TryStrToDateTime(std::string_view text, TDateTime& value) {
  return TryStrToDateTime(text, value, FormatSettings());
}

bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
  Scanner sc{text};
  TDateTime d = 0;
  TDateTime t = 0;
  if (ScanDate(sc, d, settings)) {
    sc.Blanks();
    // A time is tried only when text remains; if it fails or leaves text, AtEnd fails below.
    if (!sc.AtEnd() && ScanTime(sc, t, settings)) sc.Blanks();
    if (sc.AtEnd()) {
      value = d < 0 ? d - t : d + t;
      return true;
    }
  }
  // A failed date, or text left after it, means reparsing from the start as a time alone, as
  // "12:00 AM" needs.
  return TryStrToTime(text, value, settings);
}

TDateTime StrToDateTime(std::string_view text) { return StrToDateTime(text, FormatSettings()); }

TDateTime StrToDateTime(std::string_view text, const TFormatSettings& settings) {
  TDateTime v = 0;
  if (!TryStrToDateTime(text, v, settings)) {
    // The message quotes the input text.
    throw EConvertError("'" + std::string(text) + "' is not a valid date and time");
  }
  return v;
}

}  // namespace rtl
