#include "host/utc_time.h"

namespace host {

bool UtcCalendar(int64_t seconds, std::tm* out) {
  std::time_t t = std::time_t(seconds);
  return ::gmtime_r(&t, out) != nullptr;
}

int64_t FromUtcCalendar(const std::tm& calendar) {
  std::tm copy = calendar;
  return int64_t(::timegm(&copy));
}

bool LocalCalendar(int64_t seconds, std::tm* out) {
  std::time_t t = std::time_t(seconds);
  return ::localtime_r(&t, out) != nullptr;
}

void InitialiseTimeZone() { tzset(); }

}  // namespace host
