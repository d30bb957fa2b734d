// Named locks as named semaphores (count 1) under the lock's own name, so
// other programs that use those names contend with ours.
//
// A bare semaphore stays taken when its holder dies. Two named companion
// mutexes, which the system marks abandoned when their owner ends, let the
// next process recover it:
//   waiters  owned from before the semaphore wait until after its release;
//            our processes queue on it;
//   holder   owned only while the semaphore is held: taken after the wait,
//            given back before the release.
// Only the owner of "waiters" touches "holder". So when "waiters" comes back
// abandoned, an abandoned "holder" proves that its dead owner held the
// semaphore, and the new owner gives that count back. Each step is ordered so
// that whatever instant a process dies at, no count is ever given back for a
// live holder; the cost of the gaps between the calls is at worst a lock that
// stays taken.
//
// A mutex belongs to a thread, while a lock may be released from another
// thread or outlive the thread that took it (a parked chunked read). So each
// acquisition gets a keeper, a thread-pool callback that owns the companions
// until the release. The release returns once the callback has, so no code of
// the library runs on after it, and an unload right after a call is complete
// when FreeLibrary returns.
#include "host/named_lock.h"

#include <condition_variable>
#include <mutex>
#include <new>

#include "wide.h"

namespace host {

namespace {

constexpr DWORD kSemaphoreAllAccess = 0x1F0003;

struct Objects {
  HANDLE semaphore = nullptr;
  HANDLE waiters = nullptr;
  HANDLE holder = nullptr;
};

// The pool callback that owns the companions for one acquisition.
struct Keeper {
  Objects objects;
  PTP_WORK work = nullptr;
  HANDLE thread = nullptr;    // the pool thread it runs on, set before taken
  HANDLE taken = nullptr;     // set once the lock is held, or the taking failed
  HANDLE release = nullptr;   // set by the release
  HANDLE released = nullptr;  // set once everything is given back
  int result = -1;
};

bool Owned(DWORD wait) { return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED; }

int TakeAll(const Objects& objects) {
  const DWORD queued = WaitForSingleObject(objects.waiters, INFINITE);
  if (!Owned(queued)) return -1;
  if (queued == WAIT_ABANDONED) {
    // Its last owner ended without giving it back. If it held the semaphore
    // too, its count would never come back: give it back on its behalf.
    // The mutex goes back first: dying between the two calls then leaves the
    // lock taken, never a count given back twice.
    const DWORD dead = WaitForSingleObject(objects.holder, 0);
    if (Owned(dead)) ReleaseMutex(objects.holder);
    if (dead == WAIT_ABANDONED) ReleaseSemaphore(objects.semaphore, 1, nullptr);
  }
  if (WaitForSingleObject(objects.semaphore, INFINITE) != WAIT_OBJECT_0) {
    ReleaseMutex(objects.waiters);
    return -1;
  }
  if (!Owned(WaitForSingleObject(objects.holder, INFINITE))) {
    ReleaseSemaphore(objects.semaphore, 1, nullptr);
    ReleaseMutex(objects.waiters);
    return -1;
  }
  return 0;
}

void GiveBackAll(const Objects& objects) {
  ReleaseMutex(objects.holder);
  ReleaseSemaphore(objects.semaphore, 1, nullptr);
  ReleaseMutex(objects.waiters);
}

void CALLBACK KeeperMain(PTP_CALLBACK_INSTANCE, void* parameter, PTP_WORK) {
  auto* keeper = static_cast<Keeper*>(parameter);
  // Waited on by the release: the thread ends only with the process.
  keeper->thread = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
  keeper->result = keeper->thread != nullptr ? TakeAll(keeper->objects) : -1;
  SetEvent(keeper->taken);
  if (keeper->result != 0) return;
  WaitForSingleObject(keeper->release, INFINITE);
  GiveBackAll(keeper->objects);
  SetEvent(keeper->released);
}

void CloseIfSet(HANDLE handle) {
  if (handle != nullptr) CloseHandle(handle);
}

// Frees a keeper whose callback has returned, or whose thread is gone.
void DeleteKeeper(Keeper* keeper) {
  if (keeper->work != nullptr) CloseThreadpoolWork(keeper->work);
  CloseIfSet(keeper->thread);
  CloseIfSet(keeper->taken);
  CloseIfSet(keeper->release);
  CloseIfSet(keeper->released);
  delete keeper;
}

// True when the keeper's thread has ended: the process is exiting.
bool KeeperEnded(const Keeper* keeper) {
  return WaitForSingleObject(keeper->thread, 0) == WAIT_OBJECT_0;
}

}  // namespace

struct SystemLock {
  Objects objects;
  std::mutex mutex;                // guards the fields below
  std::condition_variable freed;   // busy went false
  bool busy = false;               // an acquire through this handle is under way or holds
  bool held = false;               // this handle holds the lock
  Keeper* keeper = nullptr;        // owns the companions, unless taken inline
};

namespace {

int StartKeeper(SystemLock* lock, Keeper** started) {
  auto* keeper = new (std::nothrow) Keeper;
  if (keeper == nullptr) return -1;
  keeper->objects = lock->objects;
  keeper->taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  keeper->release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  keeper->released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (keeper->taken != nullptr && keeper->release != nullptr && keeper->released != nullptr) {
    keeper->work = CreateThreadpoolWork(KeeperMain, keeper, nullptr);
  }
  if (keeper->work == nullptr) {
    DeleteKeeper(keeper);
    return -1;
  }
  SubmitThreadpoolWork(keeper->work);
  WaitForSingleObject(keeper->taken, INFINITE);
  if (keeper->result != 0) {
    WaitForThreadpoolWorkCallbacks(keeper->work, FALSE);
    DeleteKeeper(keeper);
    return -1;
  }
  *started = keeper;
  return 0;
}

// Gives back what an acquisition holds; the caller has cleared the fields.
void GiveBack(SystemLock* lock, Keeper* keeper) {
  if (keeper == nullptr) {
    GiveBackAll(lock->objects);
    return;
  }
  SetEvent(keeper->release);
  // A keeper that was killed (the process is exiting) gave nothing back; the
  // mutexes it owned are abandoned, which lets the next taker recover the
  // semaphore.
  const HANDLE either[] = {keeper->released, keeper->thread};
  if (WaitForMultipleObjects(2, either, FALSE, INFINITE) == WAIT_OBJECT_0) {
    WaitForThreadpoolWorkCallbacks(keeper->work, FALSE);
  }
  DeleteKeeper(keeper);
}

void CloseObjects(const Objects& objects) {
  CloseIfSet(objects.holder);
  CloseIfSet(objects.waiters);
  CloseIfSet(objects.semaphore);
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
  std::unique_lock guard(lock->mutex);
  if (onCallingThread && lock->held && lock->keeper != nullptr && KeeperEnded(lock->keeper)) {
    // The process is exiting and took this handle's keeper with it.
    DeleteKeeper(lock->keeper);
    lock->keeper = nullptr;
    lock->held = lock->busy = false;
  }
  // Not re-entrant: a second acquire through this handle waits like any other.
  lock->freed.wait(guard, [lock] { return !lock->busy; });
  lock->busy = true;
  guard.unlock();

  Keeper* keeper = nullptr;
  const int result = onCallingThread ? TakeAll(lock->objects) : StartKeeper(lock, &keeper);

  guard.lock();
  if (result == 0) {
    lock->held = true;
    lock->keeper = keeper;
  } else {
    lock->busy = false;
    lock->freed.notify_one();
  }
  return result;
}

bool HoldsSystemLock(SystemLock* lock) {
  if (lock == nullptr) return false;
  std::lock_guard guard(lock->mutex);
  return lock->held;
}

int ReleaseSystemLock(SystemLock* lock) {
  if (lock == nullptr) return -1;
  Keeper* keeper;
  {
    std::lock_guard guard(lock->mutex);
    if (!lock->held) return -1;
    keeper = lock->keeper;
    lock->keeper = nullptr;
    lock->held = false;
  }
  GiveBack(lock, keeper);
  {
    std::lock_guard guard(lock->mutex);
    lock->busy = false;
  }
  lock->freed.notify_one();
  return 0;
}

void CloseSystemLock(SystemLock* lock) {
  if (lock == nullptr) return;
  if (lock->held) GiveBack(lock, lock->keeper);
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
