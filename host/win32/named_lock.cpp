// Named locks as named semaphores (count 1) under the lock's own name, so
// other programs that use those names contend with ours.
//
// A bare semaphore stays taken when its holder dies. Two named companion
// mutexes, which the system marks abandoned when their owner ends, let the
// next process recover it:
//   holder   owned exactly while the semaphore is held: taken together with
//            it in one wait for both, given back before it;
//   waiters  owned by the one process of ours that waits for a taken lock;
//            only its owner takes "holder" on its own, and gives it back at
//            once unless it proves a dead holder.
// So an abandoned "holder" proves that its dead owner held the semaphore, and
// the waiter adopts that count. The one exception is a waiter that died in
// the instant it owned "holder" on its own: it leaves "waiters" abandoned too,
// and its successor then proves nothing and waits on. Whatever instant a
// process dies at, no count is ever taken over from a live holder; the cost of
// the gaps between two calls is at worst a lock that stays taken.
//
// Uncontended, an acquire and release is three system calls (one wait for
// both objects, two releases); a contended wait waits on the objects
// themselves and on the process's cancel event (host/lock_waits.h).
//
// A mutex belongs to a thread, while a lock may be released from another
// thread or outlive the call that took it (a parked chunked read). A lock
// taken for the calling thread alone owns the companions on that thread: the
// three system calls and nothing more. One that another thread may release
// is owned by the handle's keeper thread, started when first needed and kept
// until the handle closes; callers hand it their requests through a slim
// lock, which costs no system object. A lock taken on the calling thread
// moves to the keeper when it is to outlive the call (HandOverSystemLock):
// the caller gives "holder" up and the keeper takes it at once, the
// semaphore staying held throughout. In that instant "holder" is free while
// the lock is held, which a waiter reads as a holder giving the lock back
// (it looks again shortly); a death in it leaves the lock taken, as a death
// between the two releases does.
#include "host/named_lock.h"

#include <new>

#include "lock_cancel.h"
#include "wide.h"

namespace host {

namespace {

constexpr DWORD kSemaphoreAllAccess = 0x1F0003;
// How long a waiter that found "holder" free waits on the semaphore alone
// before it looks at "holder" again (someone may have taken both meanwhile).
constexpr DWORD kRecheckMilliseconds = 50;

struct Objects {
  HANDLE semaphore = nullptr;
  HANDLE waiters = nullptr;
  HANDLE holder = nullptr;
};

bool Owned(DWORD wait) { return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED_0; }

// With the semaphore taken, "holder" is free (or abandoned by a waiter that
// died owning it alone): take it too.
int TakeHolderAfterSemaphore(const Objects& objects) {
  if (Owned(WaitForSingleObject(objects.holder, INFINITE))) return 0;
  ReleaseSemaphore(objects.semaphore, 1, nullptr);
  return -1;
}

int TakeWhenTaken(const Objects& objects, HANDLE cancel) {
  const DWORD count = cancel != nullptr ? 2 : 1;
  const HANDLE queue[] = {objects.waiters, cancel};
  const DWORD queued = WaitForMultipleObjects(count, queue, FALSE, INFINITE);
  if (!Owned(queued)) return -1;  // cancelled, or failed
  bool unsure = queued == WAIT_ABANDONED_0;
  int result = -1;
  for (;;) {
    const HANDLE any[] = {objects.semaphore, objects.holder, cancel};
    const DWORD woke = WaitForMultipleObjects(count + 1, any, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0) {
      result = TakeHolderAfterSemaphore(objects);
      break;
    }
    if (woke != WAIT_OBJECT_0 + 1 && woke != WAIT_ABANDONED_0 + 1) break;
    if (woke == WAIT_ABANDONED_0 + 1 && !unsure) {
      // Its owner died holding the semaphore: its count is ours now.
      result = 0;
      break;
    }
    // "holder" was free: its owner is giving the lock back, or a program
    // without our companions holds the semaphore.
    ReleaseMutex(objects.holder);
    unsure = false;
    const HANDLE alone[] = {objects.semaphore, cancel};
    const DWORD taken = WaitForMultipleObjects(count, alone, FALSE, kRecheckMilliseconds);
    if (taken == WAIT_OBJECT_0) {
      result = TakeHolderAfterSemaphore(objects);
      break;
    }
    if (taken != WAIT_TIMEOUT) break;
  }
  ReleaseMutex(objects.waiters);
  return result;
}

int TakeAll(const Objects& objects, HANDLE cancel) {
  const HANDLE both[] = {objects.semaphore, objects.holder};
  const DWORD at_once = WaitForMultipleObjects(2, both, TRUE, 0);
  // Taken together, an abandoned "holder" is no dead holder's: the semaphore was free.
  if (at_once == WAIT_OBJECT_0 || at_once == WAIT_ABANDONED_0 || at_once == WAIT_ABANDONED_0 + 1) {
    return 0;
  }
  if (at_once != WAIT_TIMEOUT) return -1;
  return TakeWhenTaken(objects, cancel);
}

void GiveBackAll(const Objects& objects) {
  ReleaseMutex(objects.holder);
  ReleaseSemaphore(objects.semaphore, 1, nullptr);
}

void CloseIfSet(HANDLE handle) {
  if (handle != nullptr) CloseHandle(handle);
}

void CloseObjects(const Objects& objects) {
  CloseIfSet(objects.holder);
  CloseIfSet(objects.waiters);
  CloseIfSet(objects.semaphore);
}

enum class Request { kNone, kTake, kAdopt, kGiveBack, kQuit };

}  // namespace

struct SystemLock {
  Objects objects;
  SRWLOCK guard = SRWLOCK_INIT;                  // guards every field below
  CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
  bool busy = false;      // an acquire through this handle is under way or holds
  bool held = false;      // this handle holds the lock
  bool inline_held = false;  // held by the acquiring thread itself, not the keeper
  DWORD owner = 0;           // that thread, while inline_held
  HANDLE keeper = nullptr;   // the keeper thread, once started
  Request request = Request::kNone;
  bool answered = false;
  int answer = -1;
};

namespace {

DWORD WINAPI KeeperMain(void* parameter) {
  auto* lock = static_cast<SystemLock*>(parameter);
  AcquireSRWLockExclusive(&lock->guard);
  for (;;) {
    while (lock->request == Request::kNone) {
      SleepConditionVariableSRW(&lock->changed, &lock->guard, INFINITE, 0);
    }
    const Request request = lock->request;
    if (request == Request::kQuit) break;
    ReleaseSRWLockExclusive(&lock->guard);
    int result = 0;
    if (request == Request::kTake) {
      result = TakeAll(lock->objects, win32::LockCancelEvent());
    } else if (request == Request::kAdopt) {
      // The semaphore is held already; its "holder" was just given up.
      result = TakeHolderAfterSemaphore(lock->objects);
    } else {
      GiveBackAll(lock->objects);
    }
    AcquireSRWLockExclusive(&lock->guard);
    lock->request = Request::kNone;
    lock->answer = result;
    lock->answered = true;
    WakeAllConditionVariable(&lock->changed);
  }
  lock->request = Request::kNone;
  lock->answered = true;
  WakeAllConditionVariable(&lock->changed);
  ReleaseSRWLockExclusive(&lock->guard);
  // Nothing of the library runs after this: a detach that waits for the
  // answer may unload it at once.
  ExitThread(0);
}

bool KeeperEnded(const SystemLock* lock) {
  return WaitForSingleObject(lock->keeper, 0) == WAIT_OBJECT_0;
}

// Hands the keeper a request and waits for its answer, under the guard. -1
// when the keeper is gone (the process is exiting): what it owned is
// abandoned, which lets the next taker recover the semaphore.
int Ask(SystemLock* lock, Request request) {
  while (lock->request != Request::kNone) {
    SleepConditionVariableSRW(&lock->changed, &lock->guard, INFINITE, 0);
  }
  lock->request = request;
  lock->answered = false;
  WakeAllConditionVariable(&lock->changed);
  while (!lock->answered) {
    if (!SleepConditionVariableSRW(&lock->changed, &lock->guard, 200, 0) && KeeperEnded(lock)) {
      lock->request = Request::kNone;
      return -1;
    }
  }
  return lock->answer;
}

bool StartKeeper(SystemLock* lock) {
  if (lock->keeper != nullptr) return true;
  lock->keeper = CreateThread(nullptr, 64 * 1024, KeeperMain, lock,
                              STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  return lock->keeper != nullptr;
}

// Gives back what this handle holds; the guard is held.
void GiveBackHeld(SystemLock* lock) {
  // Cleared first: asking the keeper lets go of the guard for a while, and a
  // second release meanwhile must find nothing held.
  const bool inline_held = lock->inline_held;
  lock->held = lock->inline_held = false;
  if (inline_held) {
    GiveBackAll(lock->objects);
  } else {
    Ask(lock, Request::kGiveBack);
  }
}

}  // namespace

SystemLock* OpenSystemLock(const SystemLockObjects& names) {
  if (names.waiters.empty() || names.holder.empty()) return nullptr;
  const std::wstring semaphore = win32::Widen(names.semaphore);
  Objects objects;
  objects.semaphore = OpenSemaphoreW(kSemaphoreAllAccess, FALSE, semaphore.c_str());
  if (objects.semaphore == nullptr) {
    // Returns the existing semaphore when another process made it in between.
    objects.semaphore = CreateSemaphoreW(nullptr, 1, 1, semaphore.c_str());
  }
  objects.waiters = CreateMutexW(nullptr, FALSE, win32::Widen(names.waiters).c_str());
  objects.holder = CreateMutexW(nullptr, FALSE, win32::Widen(names.holder).c_str());
  auto* lock = objects.semaphore != nullptr && objects.waiters != nullptr &&
                       objects.holder != nullptr
                   ? new (std::nothrow) SystemLock
                   : nullptr;
  if (lock == nullptr) {
    CloseObjects(objects);
    return nullptr;
  }
  lock->objects = objects;
  return lock;
}

int AcquireSystemLock(SystemLock* lock, bool onCallingThread) {
  if (lock == nullptr) return -1;
  AcquireSRWLockExclusive(&lock->guard);
  if (onCallingThread && lock->held && !lock->inline_held && lock->keeper != nullptr &&
      KeeperEnded(lock)) {
    // The process is exiting and took this handle's keeper with it.
    lock->held = lock->busy = false;
  }
  // Not re-entrant: a second acquire through this handle waits like any other.
  while (lock->busy) SleepConditionVariableSRW(&lock->changed, &lock->guard, INFINITE, 0);
  lock->busy = true;
  int result;
  if (onCallingThread) {
    ReleaseSRWLockExclusive(&lock->guard);
    result = TakeAll(lock->objects, win32::LockCancelEvent());
    AcquireSRWLockExclusive(&lock->guard);
  } else {
    result = StartKeeper(lock) ? Ask(lock, Request::kTake) : -1;
  }
  if (result == 0) {
    lock->held = true;
    lock->inline_held = onCallingThread;
    lock->owner = onCallingThread ? GetCurrentThreadId() : 0;
  } else {
    lock->busy = false;
    WakeAllConditionVariable(&lock->changed);
  }
  ReleaseSRWLockExclusive(&lock->guard);
  return result;
}

bool HoldsSystemLock(SystemLock* lock) {
  if (lock == nullptr) return false;
  AcquireSRWLockShared(&lock->guard);
  const bool held = lock->held;
  ReleaseSRWLockShared(&lock->guard);
  return held;
}

int HandOverSystemLock(SystemLock* lock) {
  if (lock == nullptr) return -1;
  AcquireSRWLockExclusive(&lock->guard);
  if (!lock->held || (lock->inline_held && lock->owner != GetCurrentThreadId())) {
    ReleaseSRWLockExclusive(&lock->guard);
    return -1;
  }
  int result = 0;
  if (lock->inline_held) {
    if (!StartKeeper(lock)) {
      result = -1;  // it stays this thread's
    } else {
      ReleaseMutex(lock->objects.holder);
      lock->inline_held = false;
      lock->owner = 0;
      result = Ask(lock, Request::kAdopt);
      // The keeper gave the semaphore back, or is gone (the process exits).
      if (result != 0) {
        lock->held = lock->busy = false;
        WakeAllConditionVariable(&lock->changed);
      }
    }
  }
  ReleaseSRWLockExclusive(&lock->guard);
  return result;
}

int ReleaseSystemLock(SystemLock* lock) {
  if (lock == nullptr) return -1;
  AcquireSRWLockExclusive(&lock->guard);
  // Only the thread that owns the companions can give them back.
  if (!lock->held || (lock->inline_held && lock->owner != GetCurrentThreadId())) {
    ReleaseSRWLockExclusive(&lock->guard);
    return -1;
  }
  GiveBackHeld(lock);
  lock->busy = false;
  WakeAllConditionVariable(&lock->changed);
  ReleaseSRWLockExclusive(&lock->guard);
  return 0;
}

void CloseSystemLock(SystemLock* lock) {
  if (lock == nullptr) return;
  AcquireSRWLockExclusive(&lock->guard);
  if (lock->held) GiveBackHeld(lock);
  if (lock->keeper != nullptr && !KeeperEnded(lock)) Ask(lock, Request::kQuit);
  ReleaseSRWLockExclusive(&lock->guard);
  CloseIfSet(lock->keeper);
  CloseObjects(lock->objects);
  delete lock;
}

bool SystemLockIsFree(const SystemLockObjects& names) {
  const HANDLE semaphore = OpenSemaphoreW(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE,
                                          win32::Widen(names.semaphore).c_str());
  if (semaphore == nullptr) return GetLastError() == ERROR_FILE_NOT_FOUND;  // no one has it open
  const bool taken = WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0;
  if (taken) ReleaseSemaphore(semaphore, 1, nullptr);
  CloseHandle(semaphore);
  return taken;
}

}  // namespace host
