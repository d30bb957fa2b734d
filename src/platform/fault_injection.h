// Test hooks of the platform layer: make its calls fail on demand, so that the
// error paths of the callers (lock not taken, lock not released) can be walked.
#pragma once

namespace ptpclass::platform::testing {

// The next acquireFailures AcquireNamedLock calls, the next releaseFailures
// ReleaseNamedLock calls and the next openFailures OpenNamedLock calls fail
// without touching any lock. A failed release leaves the lock held by its
// handle, as a real failure would; a later release or close frees it.
// Passing zeros clears what is left of an earlier request.
void FailLockCalls(int acquireFailures, int releaseFailures, int openFailures = 0);

}  // namespace ptpclass::platform::testing
