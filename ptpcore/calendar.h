// UTC calendar arithmetic on the proleptic Gregorian calendar, free of TZ and
// locale: what a PTP DateTime string means as seconds since 1970.
#pragma once

#include <cstdint>

namespace ptpcore {

struct CalendarTime {
  int year;    // full year, e.g. 2004
  int month;   // 1..12, values outside are carried into the year
  int day;
  int hour;
  int minute;
  int second;
};
// Seconds since 1970-01-01 UTC with C-library normalisation of out-of-range
// fields; false when the result does not fit in 64 bits.
bool UtcFromCalendar(const CalendarTime& calendar, int64_t* seconds);
// Splits seconds since 1970 into UTC calendar fields; false on failure.
bool CalendarFromUtc(int64_t seconds, CalendarTime* calendar);

}  // namespace ptpcore
