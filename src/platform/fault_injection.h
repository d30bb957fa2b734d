// Test hooks of the platform layer: make its calls fail on demand, so that the
// error paths of the callers (memory exhausted, lock not taken, lock not
// released) can be walked.
#pragma once

namespace ptpclass::platform::testing {

// The next acquireFailures AcquireNamedLock calls, the next releaseFailures
// ReleaseNamedLock calls and the next openFailures OpenNamedLock calls fail
// without touching any lock. A failed release leaves the lock held by its
// handle, as a real failure would; a later release or close frees it.
// Passing zeros clears what is left of an earlier request.
void FailLockCalls(int acquireFailures, int releaseFailures, int openFailures = 0);

// The calls a fault hook is asked about.
enum class FaultSite { kAllocation, kLockOpen, kLockAcquire, kLockRelease };

// While installed, every allocation of platform/allocation.h and every
// OpenNamedLock, AcquireNamedLock and ReleaseNamedLock asks the hook first;
// true makes that call fail as it would for real (null, or -1 touching no
// lock). The hook runs on the calling thread. Null removes it. Requests of
// FailLockCalls are served first and are not shown to the hook.
using FaultHook = bool (*)(FaultSite site);
void SetFaultHook(FaultHook hook);

// A hook of its own: allocation number nth from now (0: the next) fails, once;
// a negative nth fails none. Either way allocations are counted from now.
void FailAllocation(int nth);
// Allocations made since the last FailAllocation.
int AllocationsCounted();

// Removes any hook and what is left of a FailLockCalls request.
void ClearFaults();

// True when no handle holds the lock of that name right now. Asks without
// waiting and without the hooks.
bool NamedLockIsFree(const char* name);

}  // namespace ptpclass::platform::testing
