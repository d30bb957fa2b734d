// Machine-wide locks that processes share by name, and that the system frees
// when a process dies holding one. Not re-entrant: a second acquire waits,
// through the same handle or another, from the same thread or another. A
// release may come from any thread; one through a handle that does not hold
// the lock fails and frees nothing.
//
// What names a lock differs by host, so the caller (which chooses the folder
// and the names) fills in its host's part of SystemLockObjects:
//   POSIX    file: the full path of a lock file. The lock is flock on it; the
//            file is created (0644) when missing, never opened through a link
//            and must be a regular file. Each handle opens it afresh, and
//            again in a child after fork, so handles never share a lock.
//   Windows  semaphore: a named semaphore (count 1), the lock itself as other
//            programs see it; waiters, holder: two companion mutexes that let
//            a waiter recover the count of a holder that died.
#pragma once

#include <string>

namespace host {

struct SystemLockObjects {
  std::string file;       // POSIX
  std::string semaphore;  // Windows, UTF-8 like every name below
  std::string waiters;
  std::string holder;
};

struct SystemLock;

// Opens (creating when no one has) the lock; null on failure.
SystemLock* OpenSystemLock(const SystemLockObjects& objects);
// Waits without a time limit: 0 when held, -1 on failure. On POSIX a signal
// whose handler was installed without SA_RESTART ends the wait with -1.
// onCallingThread (Windows): own the companions on this thread rather than
// the handle's keeper thread: the system's own cost, for a lock that this
// thread gives back before its call returns, and for callers under the
// loader lock where no thread starts. Such a lock is released on the same
// thread, or handed over first.
int AcquireSystemLock(SystemLock* lock, bool onCallingThread = false);
// Lets any thread release a lock this thread holds from now on, for a lock
// that outlives the call that took it (Windows: its companions move to the
// keeper thread; POSIX: nothing to do). Called on the thread that acquired
// it. 0; -1 when this handle does not hold the lock or this thread cannot
// hand it over (a lock taken on another thread's own; no thread can start,
// and then it stays this thread's).
int HandOverSystemLock(SystemLock* lock);
// Whether this handle holds the lock now.
bool HoldsSystemLock(SystemLock* lock);
// 0, or -1 when this handle does not hold the lock (Windows: or it was taken
// on another thread's own and not handed over).
int ReleaseSystemLock(SystemLock* lock);
// Closes the handle; a lock it still holds is released.
void CloseSystemLock(SystemLock* lock);
// True when no handle anywhere holds the lock right now; never waits.
bool SystemLockIsFree(const SystemLockObjects& objects);

}  // namespace host
