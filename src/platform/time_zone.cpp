#include "host/utc_time.h"
#include "platform/platform.h"

namespace ptpclass::platform {

void InitialiseTimeZone() { host::InitialiseTimeZone(); }

}  // namespace ptpclass::platform
