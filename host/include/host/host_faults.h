// Failure on demand for the host's file, socket, lock and process calls, so
// that every caller's error path can be walked as the library's allocation
// hooks walk its own. Disarmed, a call costs one relaxed atomic load.
//
// A process is armed through its environment, read once at its first call:
//   PTPCLASS_HOST_FAULT=<n>        the call numbered n (0: the first) fails,
//                                  once; "count" (or a negative n) fails none
//   PTPCLASS_HOST_FAULT_FILE=<p>   a file of kHostFaultFileSize zero bytes
//                                  made by the test: every copy of this layer
//                                  in the process (the tool, the library and
//                                  each companion link their own) and in its
//                                  children counts through it, and it keeps
//                                  the count and the call that failed
// A failed call does nothing and returns as that call fails for real, with
// its system error set (errno, or the last error on Windows): ENOSPC for a
// write, EIO for a read or a sync, ECONNRESET for a send or a receive, ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host::testing {

// The layout of PTPCLASS_HOST_FAULT_FILE.
struct HostFaultRecord {
  alignas(8) int64_t calls;  // host calls counted so far
  alignas(8) int64_t failed;  // 1 once the chosen call has failed
  char failedCall[48];   // its name ("write", "connect", ...), NUL-ended
};
static_assert(sizeof(HostFaultRecord) == 64, "a fixed layout the tests read");
inline constexpr size_t kHostFaultFileSize = sizeof(HostFaultRecord);

// In-process hooks for this copy of the layer (a test linked with it): call
// number nth from now (0: the next) fails, once; negative: none. Either way
// calls are counted from now. These win over the environment.
void FailHostCall(int64_t nth);
int64_t HostCallsCounted();
// The name of the call that failed since FailHostCall, or "".
std::string FailedHostCall();
void ClearHostFaults();

}  // namespace host::testing
