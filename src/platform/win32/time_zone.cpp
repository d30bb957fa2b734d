/*
 * Sets the C runtime's time zone from TZ or system settings.
 */
#include <ctime>

#include "platform/platform.h"

namespace ptpclass::platform {

void InitialiseTimeZone() { _tzset(); }

}  // namespace ptpclass::platform
