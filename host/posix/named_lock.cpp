// Named locks as flock on a lock file. Each handle keeps its
// own open file description for its life: flock belongs to a description, so
// two handles (of one process or of two) exclude each other in the kernel, and
// the system drops the lock with a process that dies holding it. Acquires
// through one handle queue first on the handle's own semaphore, which also
// makes a second acquire through a handle that holds the lock wait.
//
// Every wait ends with a failure when a signal interrupts it (EINTR from
// sem_wait or flock), so that a caller's Ctrl-C ends an endless wait; with a
// handler installed with SA_RESTART the system resumes the wait instead.
#include "host/named_lock.h"

#include "../common/fault_point.h"

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <string>

namespace host {

namespace {

// Counts forks in the child: a handle opened before the fork shares its
// description with the parent and must not lock through it (the lock would
// then outlive a child that dies holding it, and a release in one process
// would free the other's lock).
std::atomic<unsigned> forkGeneration{0};
void CountForkInChild() { forkGeneration.fetch_add(1, std::memory_order_relaxed); }
bool ForkHandlerInstalled() {
  static const bool installed = pthread_atfork(nullptr, nullptr, CountForkInChild) == 0;
  return installed;
}

// Read-only is enough for flock; the file is never written. O_NOFOLLOW and
// the regular-file check keep a planted link or FIFO from being used, and
// O_NONBLOCK keeps a FIFO from blocking the open.
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
constexpr mode_t kLockFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;  // 0644

int OpenLockFile(const std::string& path) {
  int fd = -1;
  // Open first without O_CREAT: in a sticky directory the kernel may refuse
  // O_CREAT on a file another user created (fs.protected_regular).
  if (detail::Fault(detail::HostCall::kOpen)) return -1;
  for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
    fd = open(path.c_str(), kOpenFlags);
    if (fd >= 0) break;
    if (errno == EINTR) continue;
    if (errno != ENOENT) return -1;
    fd = open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, kLockFileMode);
    if (fd >= 0) {
      fchmod(fd, kLockFileMode);  // independent of the umask, so others can open it
      break;
    }
    if (errno != EEXIST && errno != EINTR) return -1;
  }
  if (fd < 0) return -1;
  // The descriptor now names the file for good: nobody but the directory's
  // owner can replace it, so it is checked once here and not on each acquire.
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

struct SystemLock {
  std::string path;
  int fd = -1;
  unsigned generation = 0;  // forkGeneration when fd was opened
  sem_t turn;               // 1 while no acquire through this handle is in
  std::atomic<bool> held{false};
};

namespace {

// After a fork, the child's copy of a handle starts afresh with a description
// of its own; the inherited one is closed without unlocking (the parent's
// lock stays the parent's).
bool OwnDescriptor(SystemLock* lock) {
  const unsigned now = forkGeneration.load(std::memory_order_relaxed);
  if (lock->generation == now) return true;
  close(lock->fd);
  sem_destroy(&lock->turn);
  sem_init(&lock->turn, 0, 1);
  lock->held.store(false);
  lock->generation = now;
  lock->fd = OpenLockFile(lock->path);
  return lock->fd >= 0;
}

}  // namespace

SystemLock* OpenSystemLock(const SystemLockObjects& objects) {
  if (objects.file.empty() || !ForkHandlerInstalled()) return nullptr;
  auto* lock = new (std::nothrow) SystemLock;
  if (lock == nullptr) return nullptr;
  lock->path = objects.file;
  lock->generation = forkGeneration.load(std::memory_order_relaxed);
  lock->fd = OpenLockFile(lock->path);
  if (lock->fd < 0 || sem_init(&lock->turn, 0, 1) != 0) {
    if (lock->fd >= 0) close(lock->fd);
    delete lock;
    return nullptr;
  }
  return lock;
}

int AcquireSystemLock(SystemLock* lock, bool) {
  if (lock == nullptr) return -1;
  if (!OwnDescriptor(lock)) return -1;
  if (sem_wait(&lock->turn) != 0) return -1;  // EINTR: the caller gave up
  if (detail::Fault(detail::HostCall::kLock) || flock(lock->fd, LOCK_EX) != 0) {
    sem_post(&lock->turn);
    return -1;
  }
  lock->held.store(true, std::memory_order_release);
  return 0;
}

bool HoldsSystemLock(SystemLock* lock) {
  return lock != nullptr && OwnDescriptor(lock) && lock->held.load(std::memory_order_acquire);
}

// A lock file's lock belongs to no thread: any thread may release it already.
int HandOverSystemLock(SystemLock* lock) { return HoldsSystemLock(lock) ? 0 : -1; }

int ReleaseSystemLock(SystemLock* lock) {
  if (lock == nullptr || !OwnDescriptor(lock)) return -1;
  bool wasHeld = true;
  if (!lock->held.compare_exchange_strong(wasHeld, false)) return -1;
  // Unlock before the next acquire through this handle may start: on the
  // same description its flock would succeed at once and this unlock would
  // then take its lock away.
  flock(lock->fd, LOCK_UN);
  sem_post(&lock->turn);
  return 0;
}

void CloseSystemLock(SystemLock* lock) {
  if (lock == nullptr) return;
  if (lock->fd >= 0) {
    // A description inherited across a fork is the parent's to unlock.
    if (lock->held.load() && lock->generation == forkGeneration.load()) flock(lock->fd, LOCK_UN);
    close(lock->fd);
  }
  sem_destroy(&lock->turn);
  delete lock;
}

bool SystemLockIsFree(const SystemLockObjects& objects) {
  if (objects.file.empty()) return false;
  const int fd = open(objects.file.c_str(), kOpenFlags);
  if (fd < 0) return errno == ENOENT;  // never created, so never held
  const bool taken = flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (taken) flock(fd, LOCK_UN);
  close(fd);
  return taken;
}

}  // namespace host
