// What a failing call reports on POSIX, and the record the copies share.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "../common/fault_point.h"

namespace host::detail {

void SetInjectedError(HostCall call) {
  static const int kErrors[] = {EACCES, ENOSPC, EIO, ENOSPC, EIO, EIO, EIO, ENOLCK, EIO, EIO,
                                EACCES, ENOSPC, EPERM, ECONNREFUSED, EADDRINUSE, EMFILE,
                                ECONNRESET, ECONNRESET, ENOMEM, EMFILE, EAGAIN};
  static_assert(sizeof kErrors / sizeof kErrors[0] == size_t(HostCall::kCount));
  errno = kErrors[size_t(call)];
}

// Mapped for the life of the process; the descriptor is not needed after.
void* MapFaultRecord(const char* path, size_t size) {
  const int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  return at == MAP_FAILED ? nullptr : at;
}

}  // namespace host::detail
