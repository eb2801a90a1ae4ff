/*
 * Checks encoding, decoding and day of week, validation, Unix conversion, time-line steps,
 * formatting and parsing against hand-written tables, including values before 1899-12-30 where the
 * fraction still counts forward.
 */
#include "platform/rtl/date_time.h"

#include <gtest/gtest.h>

#include "platform/rtl/object.h"

namespace rtl {
namespace {

// Each row is checked both ways: fields to value, and value back to fields and day of week.
TEST(DateTime, EncodeDecodeTable) {
  struct Case {
    int y, m, d, h, n, s, ms;
    TDateTime value;
    int dayOfWeek;
  } cases[] = {
      {1899, 12, 30, 0, 0, 0, 0, 0.0, 7},
      {1900, 1, 1, 0, 0, 0, 0, 2.0, 2},
      {2000, 1, 1, 12, 0, 0, 0, 36526.5, 7},
      {1899, 12, 29, 6, 0, 0, 0, -1.25, 6},  // before the epoch the time still counts forward
      {1899, 12, 29, 18, 0, 0, 0, -1.75, 6},
      {1800, 1, 1, 0, 0, 0, 0, -36522.0, 4},
      {1, 1, 1, 0, 0, 0, 0, -693593.0, 2},
      {9999, 12, 31, 0, 0, 0, 0, 2958465.0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d << " " << c.h);
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.ms), c.value);
    int y, m, d, h, n, s, ms;
    DecodeDateTime(c.value, y, m, d, h, n, s, ms);
    // Arrays compare all seven fields at once, so a failure shows them side by side.
    EXPECT_EQ((std::array<int, 7>{y, m, d, h, n, s, ms}), (std::array<int, 7>{c.y, c.m, c.d, c.h, c.n, c.s, c.ms}));
    EXPECT_EQ(DayOfWeek(c.value), c.dayOfWeek);
  }
  // 0.4 ms before midnight rounds to the next day.
  int y, m, d, h, n, s, ms;
  // The value lies 0.4 ms before 2020-02-29 00:00, so rounding in the decode gives the leap day at
  // midnight.
  DecodeDateTime(EncodeDate(2020, 2, 28) + 1 - 0.4 / MSecsPerDay, y, m, d, h, n, s, ms);
  EXPECT_EQ((std::array<int, 7>{y, m, d, h, n, s, ms}), (std::array<int, 7>{2020, 2, 29, 0, 0, 0, 0}));
}

TEST(DateTime, InvalidDatesAndTimes) {
  TDateTime v = 0;
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, v));
  // 1900 is divisible by 100 and not by 400, so it has no February 29.
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, v));
  EXPECT_FALSE(TryEncodeDate(2023, 4, 31, v));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, v));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, v));
  EXPECT_THROW(EncodeDate(2023, 13, 1), EConvertError);
  EXPECT_THROW(EncodeTime(25, 0, 0, 0), EConvertError);
}

// Each row checks UnixToDateTime and DateTimeToUnix in both directions.
TEST(DateTime, UnixTimesAndSteps) {
  struct Case {
    int64_t unix;
    TDateTime value;
  } cases[] = {
      {0, UnixDateDelta},
      {1614834367, EncodeDateTime(2021, 3, 4, 5, 6, 7, 0)},
      {-2209226400, -1.25},
      {253402300799, EncodeDateTime(9999, 12, 31, 23, 59, 59, 0)},
      {-5353795800, EncodeDateTime(1800, 5, 6, 18, 30, 0, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(UnixToDateTime(c.unix), c.value) << c.unix;
    EXPECT_EQ(DateTimeToUnix(c.value), c.unix) << c.unix;
  }
  // 1.5 seconds either side of 1970-01-01 give 1 and -1, not 1 and -2.
  EXPECT_EQ(DateTimeToUnix(UnixDateDelta + 1.5 / SecsPerDay), 1);   // truncates
  EXPECT_EQ(DateTimeToUnix(UnixDateDelta - 1.5 / SecsPerDay), -1);  // toward zero
  // Steps cross 1899-12-30 along the time line.
  EXPECT_DOUBLE_EQ(IncSecond(-1.25, 19 * 3600), 1.0 / 24);
  EXPECT_DOUBLE_EQ(IncDay(0.25, -1), -1.25);
  EXPECT_DOUBLE_EQ(IncDay(-1.25, 1), 0.25);
  const TDateTime a = EncodeDateTime(2020, 1, 2, 12, 0, 0, 0);
  EXPECT_EQ(DaysBetween(a, EncodeDateTime(2020, 1, 1, 13, 0, 0, 0)), 0);
  EXPECT_EQ(DaysBetween(EncodeDateTime(2019, 12, 31, 12, 0, 0, 0), a), 2);
  // The time line puts 0.25 and -1.25 exactly one day apart; the difference of the values would be
  // 1.5.
  EXPECT_EQ(DaysBetween(0.25, -1.25), 1);
}

// Default settings are used except for the last check.
TEST(DateTime, FormatDateTimeTable) {
  const TDateTime morning = EncodeDateTime(2021, 3, 4, 5, 6, 7, 89);
  const TDateTime evening = EncodeDateTime(2021, 3, 4, 17, 6, 7, 9);
  const TDateTime midnight = EncodeDateTime(2021, 3, 4, 0, 30, 0, 0);
  struct Case {
    const char* format;
    TDateTime value;
    const char* expected;
  } cases[] = {
      {"yyyy-mm-dd", morning, "2021-03-04"},
      {"yyyy-m-d", morning, "2021-3-4"},
      {"yyyy-mm", morning, "2021-03"},
      {"mmm d, yyyy h:nn", morning, "Mar 4, 2021 5:06"},
      {"mmm d, yyyy h:nn", evening, "Mar 4, 2021 17:06"},
      {"mmm d, yyyy h:nn ampm", evening, "Mar 4, 2021 5:06 PM"},
      {"mmm d, yyyy h:nn ampm", midnight, "Mar 4, 2021 12:30 AM"},
      {"M/d/yyyy h:mm:ss", evening, "3/4/2021 17:06:07"},  // m after h is the minute
      {"dd/mm/yy hh:nn:ss.zzz", morning, "04/03/21 05:06:07.089"},
      {"s.z", evening, "7.9"},
      {"dddd, mmmm d", morning, "Thursday, March 4"},
      {"ddd mmm", morning, "Thu Mar"},
      {"h:nn am/pm", morning, "5:06 am"},
      {"h:nn AM/PM", evening, "5:06 PM"},
      {"hh a/p", evening, "05 p"},
      {"'yyyy' yyyy \"at\" h", morning, "yyyy 2021 at 5"},
      {"c", morning, "03/04/2021 05:06:07"},
      {"c", EncodeDate(2021, 3, 4), "03/04/2021"},
      {"yyyy-mm-dd hh:nn", -1.25, "1899-12-29 06:00"},
      {"yyyy-mm-dd hh:nn", EncodeDateTime(1800, 5, 6, 18, 30, 0, 0), "1800-05-06 18:30"},
      {"yyyy-mm-dd", 0.0, "1899-12-30"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.format, c.value), c.expected) << c.format;

  // Changed separators and AM string show that "/", ":" and ampm come from the settings.
  TFormatSettings dots;
  dots.DateSeparator = '.';
  dots.TimeSeparator = '-';
  dots.TimeAMString = "vorm.";
  EXPECT_EQ(FormatDateTime("d/m/yyyy h:nn ampm", morning, dots), "4.3.2021 5-06 vorm.");
}

// ymd and dmy change only the date order and separator; every other case uses the invariant
// settings.
TEST(DateTime, StrToDateTimeTable) {
  TFormatSettings ymd;
  ymd.ShortDateFormat = "yyyy-MM-dd";
  ymd.DateSeparator = '-';
  TFormatSettings dmy;
  dmy.ShortDateFormat = "dd.MM.yyyy";
  dmy.DateSeparator = '.';
  const TFormatSettings& inv = InvariantFormatSettings();
  struct Case {
    const char* text;
    const TFormatSettings* settings;
    bool ok;
    TDateTime value;
  } cases[] = {
      {"3/4/2021 5:06:07", &inv, true, EncodeDateTime(2021, 3, 4, 5, 6, 7, 0)},
      {" 3/4/2021 ", &inv, true, EncodeDate(2021, 3, 4)},
      {"3/4/2021 5:06 PM", &inv, true, EncodeDateTime(2021, 3, 4, 17, 6, 0, 0)},
      {"12:00 AM", &inv, true, 0.0},
      {"1:02:03.5", &inv, true, EncodeTime(1, 2, 3, 5)},
      {"3/4/21", &inv, true, EncodeDate(2021, 3, 4)},
      {"2014-05-06 13:45:00", &ymd, true, EncodeDateTime(2014, 5, 6, 13, 45, 0, 0)},
      {"06.05.2014 13:45", &dmy, true, EncodeDateTime(2014, 5, 6, 13, 45, 0, 0)},
      {"1/2/1850 6:00", &inv, true, EncodeDateTime(1850, 1, 2, 6, 0, 0, 0)},
      {"13/1/2021", &inv, false, 0},
      {"3/4/2021 x", &inv, false, 0},
      {"13:00 PM", &inv, false, 0},
      {"", &inv, false, 0},
      {"2014-05-06", &inv, false, 0},
  };
  for (const Case& c : cases) {
    // The sentinel -99 only matters when parsing succeeds; failed rows check just the result.
    TDateTime v = -99;
    EXPECT_EQ(TryStrToDateTime(c.text, v, *c.settings), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
  // The throwing form is checked once on text that is neither a date nor a time.
  EXPECT_THROW(StrToDateTime("nonsense", inv), EConvertError);
}

}  // namespace
}  // namespace rtl
