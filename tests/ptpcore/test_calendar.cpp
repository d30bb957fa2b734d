// UTC calendar arithmetic: exact over the whole 32-bit range, normalising like
// the C library, and blind to TZ.
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "ptpcore/calendar.h"

namespace ptpcore {
namespace {

struct DateCase {
  CalendarTime calendar;
  int64_t seconds;
};

constexpr DateCase kDates[] = {
    {{1970, 1, 1, 0, 0, 0}, 0},
    {{1969, 12, 31, 23, 59, 59}, -1},
    {{2000, 2, 29, 12, 0, 0}, 951825600},
    {{2004, 1, 2, 3, 4, 5}, 1073012645},
    {{2100, 3, 1, 0, 0, 0}, 4107542400},  // 2100 is not a leap year
    {{2038, 1, 19, 3, 14, 7}, 2147483647},
    {{2038, 1, 19, 3, 14, 8}, 2147483648},
    {{1901, 12, 13, 20, 45, 52}, -2147483648LL},
};

TEST(Calendar, ConvertsBothWaysAcrossTheRange) {
  for (const DateCase& d : kDates) {
    int64_t seconds = 0;
    ASSERT_TRUE(UtcFromCalendar(d.calendar, &seconds));
    EXPECT_EQ(seconds, d.seconds) << d.calendar.year << "-" << d.calendar.month;
    CalendarTime back{};
    ASSERT_TRUE(CalendarFromUtc(d.seconds, &back));
    EXPECT_EQ(back.year, d.calendar.year);
    EXPECT_EQ(back.month, d.calendar.month);
    EXPECT_EQ(back.day, d.calendar.day);
    EXPECT_EQ(back.hour, d.calendar.hour);
    EXPECT_EQ(back.minute, d.calendar.minute);
    EXPECT_EQ(back.second, d.calendar.second);
  }
}

TEST(Calendar, AgreesWithTheCLibraryDayByDay) {
  for (int64_t t = -86400LL * 800; t < 2147483647LL; t += 86400LL * 17 + 3677) {
    const time_t value = static_cast<time_t>(t);
    std::tm tm{};
    gmtime_r(&value, &tm);
    CalendarTime c{};
    ASSERT_TRUE(CalendarFromUtc(t, &c));
    ASSERT_EQ(c.year, tm.tm_year + 1900) << t;
    ASSERT_EQ(c.month, tm.tm_mon + 1) << t;
    ASSERT_EQ(c.day, tm.tm_mday) << t;
    ASSERT_EQ(c.hour * 3600 + c.minute * 60 + c.second,
              tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec)
        << t;
  }
}

TEST(Calendar, CarriesOutOfRangeFieldsLikeTheCLibrary) {
  const struct {
    CalendarTime given;
    CalendarTime same;
  } cases[] = {
      {{2003, 13, 2, 3, 4, 5}, {2004, 1, 2, 3, 4, 5}},
      {{2004, 0, 1, 0, 0, 0}, {2003, 12, 1, 0, 0, 0}},
      {{2004, 2, 30, 0, 0, 0}, {2004, 3, 1, 0, 0, 0}},
      {{2004, 3, 0, 0, 0, 0}, {2004, 2, 29, 0, 0, 0}},
      {{2004, 12, 31, 23, 59, 60}, {2005, 1, 1, 0, 0, 0}},
      {{2004, 1, 1, 24, 60, 0}, {2004, 1, 2, 1, 0, 0}},
      {{2004, 99, 99, 99, 99, 99}, {2012, 6, 11, 4, 40, 39}},
  };
  for (const auto& c : cases) {
    int64_t given = 0, same = 0;
    ASSERT_TRUE(UtcFromCalendar(c.given, &given));
    ASSERT_TRUE(UtcFromCalendar(c.same, &same));
    EXPECT_EQ(given, same) << c.given.year << "-" << c.given.month << "-" << c.given.day;
  }
}

TEST(Calendar, IgnoresTheTimeZone) {
  const char* old = std::getenv("TZ");
  const std::string saved = old != nullptr ? old : "";
  setenv("TZ", "JST-9", 1);
  tzset();
  int64_t seconds = 0;
  ASSERT_TRUE(UtcFromCalendar({2004, 1, 2, 3, 4, 5}, &seconds));
  EXPECT_EQ(seconds, 1073012645);
  if (old != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace ptpcore
