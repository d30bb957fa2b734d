#include "host/lock_waits.h"

#include "lock_cancel.h"

// The camera's lock is a named semaphore: Windows names no holder of one.
// A wait for it also waits on the process's lock-cancel event, which
// WakeWaiter sets: the wait fails, as a signal ends it on POSIX.
namespace host {

bool CanWatchLockWaits() { return false; }
std::string FileLockTable() { return ""; }
std::string ProcessProgram(int) { return ""; }
std::string ProcessUser(int) { return ""; }

uintptr_t PrepareWaiter() {
  const HANDLE cancel = win32::LockCancelEvent();
  if (cancel != nullptr) ResetEvent(cancel);
  return reinterpret_cast<uintptr_t>(cancel);
}

void WakeWaiter(uintptr_t token) {
  if (token != 0) SetEvent(reinterpret_cast<HANDLE>(token));
}

void StartWatcher(const std::function<void()>& start) { start(); }

}  // namespace host
