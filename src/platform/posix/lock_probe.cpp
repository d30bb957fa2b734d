// The test hook that looks at a lock without the hooks: try the lock file.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fault_injection.h"
#include "platform/posix/lock_directory.h"
#include "platform/posix/lock_file_name.h"

namespace ptpclass::platform {

bool testing::NamedLockIsFree(const char* name) {
  if (name == nullptr) return false;
  const std::string directory = posix::LockDirectory();
  if (directory.empty()) return false;
  const std::string path = directory + posix::LockFileName(name);
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT;  // never created, so never held
  const bool taken = flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (taken) flock(fd, LOCK_UN);
  close(fd);
  return taken;
}

}  // namespace ptpclass::platform
