// Calendar conversions that do not depend on the process's time zone.
#pragma once

#include <cstdint>
#include <ctime>

namespace host {

// The UTC calendar form of seconds since 1970; false when out of range.
bool UtcCalendar(int64_t seconds, std::tm* out);
// The seconds since 1970 of a UTC calendar time (fields normalised as timegm).
int64_t FromUtcCalendar(const std::tm& calendar);
// The local calendar form, in the host's time zone; false when out of range.
bool LocalCalendar(int64_t seconds, std::tm* out);
// Initialises the C runtime's time-zone state from TZ.
void InitialiseTimeZone();

}  // namespace host
