// UTC calendar arithmetic on the proleptic Gregorian calendar, free of TZ and
// locale. Out-of-range fields carry into the next larger one as timegm does.
#include <climits>

#include "ptpcore/calendar.h"

namespace ptpcore {

namespace {

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1970-01-01 to year-month-01, month in 1..12.
int64_t DaysFromCivil(int64_t year, int64_t month) {
  year -= month <= 2;
  const int64_t era = FloorDiv(year, 400);
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

bool UtcFromCalendar(const CalendarTime& calendar, int64_t* seconds) {
  if (seconds == nullptr) return false;
  // Every field is an int, so 64 bits hold the sum without overflow.
  const int64_t monthIndex = int64_t{calendar.month} - 1;
  const int64_t year = calendar.year + FloorDiv(monthIndex, 12);
  const int64_t month = monthIndex - FloorDiv(monthIndex, 12) * 12 + 1;
  const int64_t days = DaysFromCivil(year, month) + calendar.day - 1;
  *seconds = days * 86400 + int64_t{calendar.hour} * 3600 + int64_t{calendar.minute} * 60 +
             calendar.second;
  return true;
}

bool CalendarFromUtc(int64_t seconds, CalendarTime* calendar) {
  if (calendar == nullptr) return false;
  const int64_t days = FloorDiv(seconds, 86400);
  const int64_t ofDay = seconds - days * 86400;
  const int64_t z = days + 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t dayOfEra = z - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2);
  if (year < INT_MIN || year > INT_MAX) return false;
  calendar->year = static_cast<int>(year);
  calendar->month = static_cast<int>(month);
  calendar->day = static_cast<int>(day);
  calendar->hour = static_cast<int>(ofDay / 3600);
  calendar->minute = static_cast<int>(ofDay / 60 % 60);
  calendar->second = static_cast<int>(ofDay % 60);
  return true;
}

}  // namespace ptpcore
