#include "platform/platform.h"
#include "platform/win32/unloading.h"

namespace ptpclass::platform {
namespace {
// Written once, by the detach, on the thread that then tears down.
bool unloading = false;
bool processEnding = false;
}  // namespace

bool ProcessIsEnding() { return processEnding; }

namespace win32 {
void MarkUnloading(bool processEnds) {
  unloading = true;
  processEnding = processEnds;
}
bool Unloading() { return unloading; }
}  // namespace win32

}  // namespace ptpclass::platform
