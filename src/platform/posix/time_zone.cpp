#include <ctime>

#include "platform/platform.h"

namespace ptpclass::platform {

void InitialiseTimeZone() { tzset(); }

}  // namespace ptpclass::platform
