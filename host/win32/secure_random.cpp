/*
 * Fills a buffer from the system's preferred generator, in pieces of at most 1 MiB because
 * BCryptGenRandom takes a 32-bit length; failure may leave it partly filled.
 */
#include "host/secure_random.h"

#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <cstdint>

namespace host {

bool SecureRandom(void* buffer, size_t size) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    const ULONG n = ULONG(std::min<size_t>(size, 1u << 20));
    if (BCryptGenRandom(nullptr, bytes, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
    bytes += n;
    size -= n;
  }
  return true;
}

}  // namespace host
