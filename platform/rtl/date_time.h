#pragma once
// Date-times as day counts: the whole part is the day since 1899-12-30, the fraction the time of day.
// Before 1899-12-30 the whole part is negative and the fraction still counts forward from midnight,
// so 1899-12-29 06:00 is -1.25 (not -0.75). Times are rounded to the millisecond when decoded.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/format_settings.h"

namespace rtl {

using TDateTime = double;

constexpr double HoursPerDay = 24;
constexpr double MinsPerDay = 1440;
constexpr double SecsPerDay = 86400;
constexpr double MSecsPerDay = 86400000;
// 1970-01-01 as a TDateTime.
constexpr TDateTime UnixDateDelta = 25569;

bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);

// Years 1 to 9999. Failure: EConvertError / false.
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
// Hours 0 to 23, minutes and seconds 0 to 59, milliseconds 0 to 999.
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& value);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);
bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& value);

void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);

// The local date-time and date.
TDateTime Now();
TDateTime Date();

// Seconds since 1970-01-01 00:00, with no time-zone conversion. DateTimeToUnix truncates toward zero.
TDateTime UnixToDateTime(int64_t unixTime);
int64_t DateTimeToUnix(TDateTime value);
// Steps along the time line (correct across 1899-12-30).
TDateTime IncDay(TDateTime value, int64_t days = 1);
TDateTime IncSecond(TDateTime value, int64_t seconds = 1);
// Whole days between the two, always 0 or more.
int64_t DaysBetween(TDateTime now, TDateTime then);

// Format tokens (letters in any case): y/yy two-digit year, yyy/yyyy four digits; m mm month (minutes
// right after an h token), mmm mmmm month names; d dd day, ddd dddd day names, ddddd the short and
// dddddd the long date format; h hh hour; n nn minute; s ss second; z zzz millisecond; t tt the short
// and long time format; c short date and (when not midnight) long time; am/pm a/p (letters as written)
// and ampm (TimeAMString/TimePMString) also switch a preceding h to the 12-hour clock; "/" and ":" the
// date and time separators; text in '...' or "..." and any other character is copied.
std::string FormatDateTime(std::string_view format, TDateTime value);
std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings);
// Format "c".
std::string DateTimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings);

// A date of one, two or three numbers in the order the short date format gives (M/d/y, d/m/y or y/m/d),
// split by the date separator (a missing year is this year; two-digit years use the century window),
// then optionally a time h[:n[:s[.z]]] split by the time separator with an optional AM/PM marker; or a
// time alone. Blanks around the parts are skipped. Failure: EConvertError / false.
bool TryStrToDateTime(std::string_view text, TDateTime& value);
bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& settings);
TDateTime StrToDateTime(std::string_view text);
TDateTime StrToDateTime(std::string_view text, const TFormatSettings& settings);
bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& settings);
bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& settings);

}  // namespace rtl
