// Bytes from the system's cryptographic random source.
#pragma once

#include <cstddef>

namespace host {

// False when the source cannot give all size bytes.
bool SecureRandom(void* buffer, size_t size);

}  // namespace host
