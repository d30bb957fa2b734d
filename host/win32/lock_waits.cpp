#include "host/lock_waits.h"

// The camera's lock is a named semaphore: Windows names no holder of one,
// and a thread that waits for it cannot be made to stop from outside.
namespace host {

bool CanWatchLockWaits() { return false; }
std::string FileLockTable() { return ""; }
std::string ProcessProgram(int) { return ""; }
std::string ProcessUser(int) { return ""; }
uintptr_t PrepareWaiter() { return 0; }
void WakeWaiter(uintptr_t) {}
void StartWatcher(const std::function<void()>& start) { start(); }

}  // namespace host
