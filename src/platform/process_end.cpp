#include "platform/platform.h"
#include "platform/unloading.h"

namespace ptpclass::platform {
namespace {
// Written once, by the detach, on the thread that then tears down. Hosts
// without a detach hook never write them: exit() runs the library's teardown
// with the companions still loaded and their threads still running, so it
// closes what is open as an unload does.
bool unloading = false;
bool processEnding = false;
}  // namespace

bool ProcessIsEnding() { return processEnding; }

void MarkUnloading(bool processEnds) {
  unloading = true;
  processEnding = processEnds;
}
bool Unloading() { return unloading; }

}  // namespace ptpclass::platform
