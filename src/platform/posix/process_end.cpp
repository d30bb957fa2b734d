#include "platform/platform.h"

namespace ptpclass::platform {

// exit() runs the library's teardown with the companions still loaded and
// their threads still running, so it closes what is open as an unload does.
bool ProcessIsEnding() { return false; }

}  // namespace ptpclass::platform
