#pragma once
// Locale-dependent separators and names used by number and date formatting.
#include <array>
#include <string>

namespace rtl {

struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "MM/dd/yyyy";
  std::string LongDateFormat = "dddd, dd MMMMM yyyy";
  std::string ShortTimeFormat = "HH:mm";
  std::string LongTimeFormat = "HH:mm:ss";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  // Month names by month - 1; day names by DayOfWeek - 1 (Sunday first).
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  // Two-digit years are placed within this many years before or after the current year.
  int TwoDigitYearCenturyWindow = 50;
};

// The fixed locale-independent settings: what stored formats (plists, versions, dates) are read with.
const TFormatSettings& InvariantFormatSettings();

// The program's settings, used by every overload that takes none: the invariant ones until the user's
// locale is installed with SetFormatSettings. Set them at start-up, before other threads run.
const TFormatSettings& FormatSettings();
void SetFormatSettings(const TFormatSettings& settings);

}  // namespace rtl
