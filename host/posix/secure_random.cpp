#include "host/secure_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace host {

bool SecureRandom(void* buffer, size_t size) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t filled = 0;
  while (filled < size) {
    const ssize_t n = getrandom(bytes + filled, size - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    filled += size_t(n);
  }
  return true;
}

}  // namespace host
