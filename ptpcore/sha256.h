// SHA-256, to give over-long or companion lock names a collision-resistant form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ptpcore {

std::array<uint8_t, 32> Sha256(const void* data, size_t size);

}  // namespace ptpcore
