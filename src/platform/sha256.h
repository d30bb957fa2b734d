// SHA-256, only to give over-long lock names a collision-resistant file name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ptpclass::platform::posix {

std::array<uint8_t, 32> Sha256(const void* data, size_t size);

}  // namespace ptpclass::platform::posix
