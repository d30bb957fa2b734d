#include "host/utc_time.h"

#include <time.h>

namespace host {

bool UtcCalendar(int64_t seconds, std::tm* out) {
  __time64_t t = seconds;
  return ::_gmtime64_s(out, &t) == 0;
}

int64_t FromUtcCalendar(const std::tm& calendar) {
  std::tm copy = calendar;
  return int64_t(::_mkgmtime64(&copy));
}

bool LocalCalendar(int64_t seconds, std::tm* out) {
  __time64_t t = seconds;
  return ::_localtime64_s(out, &t) == 0;
}

void InitialiseTimeZone() { _tzset(); }

}  // namespace host
