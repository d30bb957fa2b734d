// Named locks as flock on a file in the shared lock directory. flock belongs to
// an open file description, so each acquire opens the file anew: a second
// acquire then waits even on the same handle and thread, and the system drops
// the lock with a process that dies holding it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <new>
#include <string>

#include "platform/platform.h"
#include "platform/posix/injected_faults.h"
#include "platform/posix/lock_directory.h"
#include "platform/posix/lock_file_name.h"

namespace ptpclass::platform {

struct NamedLock {
  std::string path;
  std::mutex mutex;  // guards heldDescriptor: release may come from any thread
  int heldDescriptor = -1;
};

namespace {

// Read-only is enough for flock; the file is never written. O_NOFOLLOW and
// the regular-file check keep a planted link or FIFO from being used, and
// O_NONBLOCK keeps a FIFO from blocking the open.
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
constexpr mode_t kLockFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;  // 0644

int OpenLockFile(const std::string& path) {
  int fd = -1;
  // Open first without O_CREAT: in a sticky directory the kernel may refuse
  // O_CREAT on a file another user created (fs.protected_regular).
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
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// True when the path still names the file that fd has open: a lock taken on
// a file that was since replaced would not exclude anyone.
bool StillNamesFile(const std::string& path, int fd) {
  struct stat byPath {}, byDescriptor {};
  if (lstat(path.c_str(), &byPath) != 0 || fstat(fd, &byDescriptor) != 0) return false;
  return byPath.st_dev == byDescriptor.st_dev && byPath.st_ino == byDescriptor.st_ino;
}

}  // namespace

NamedLock* OpenNamedLock(const char* name) {
  if (name == nullptr || posix::TakeInjectedOpenFailure()) return nullptr;
  const std::string directory = posix::LockDirectory();
  if (directory.empty()) return nullptr;
  auto* lock = new (std::nothrow) NamedLock;
  if (lock == nullptr) return nullptr;
  lock->path = directory + posix::LockFileName(name);
  // Create the file now, so that a lock that cannot work fails at open.
  const int fd = OpenLockFile(lock->path);
  if (fd < 0) {
    delete lock;
    return nullptr;
  }
  close(fd);
  return lock;
}

int AcquireNamedLock(NamedLock* lock) {
  if (lock == nullptr || posix::TakeInjectedAcquireFailure()) return -1;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = OpenLockFile(lock->path);
    if (fd < 0) return -1;
    int rc;
    do {
      rc = flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 || !StillNamesFile(lock->path, fd)) {
      close(fd);
      if (rc != 0) return -1;
      continue;
    }
    std::lock_guard<std::mutex> guard(lock->mutex);
    if (lock->heldDescriptor >= 0) {
      // Cannot happen while the file stays in place; never drop a holder.
      close(fd);
      return -1;
    }
    lock->heldDescriptor = fd;
    return 0;
  }
  return -1;
}

int ReleaseNamedLock(NamedLock* lock) {
  if (lock == nullptr) return -1;
  int fd;
  {
    std::lock_guard<std::mutex> guard(lock->mutex);
    if (lock->heldDescriptor < 0 || posix::TakeInjectedReleaseFailure()) return -1;
    fd = lock->heldDescriptor;
    lock->heldDescriptor = -1;
  }
  // Unlock explicitly: a forked child may share the description, and close
  // alone would then keep the lock.
  flock(fd, LOCK_UN);
  close(fd);
  return 0;
}

void CloseNamedLock(NamedLock* lock) {
  if (lock == nullptr) return;
  if (lock->heldDescriptor >= 0) {
    flock(lock->heldDescriptor, LOCK_UN);
    close(lock->heldDescriptor);
  }
  delete lock;
}

}  // namespace ptpclass::platform
