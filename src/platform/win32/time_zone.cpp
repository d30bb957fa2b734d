#include <ctime>

#include "platform/platform.h"
#include "platform/win32/unloading.h"

namespace ptpclass::platform {

void InitialiseTimeZone() { _tzset(); }

namespace win32 {
namespace {
bool unloading = false;  // written once, by the detach, on the thread that then tears down
}  // namespace
void MarkUnloading() { unloading = true; }
bool Unloading() { return unloading; }
}  // namespace win32

}  // namespace ptpclass::platform
