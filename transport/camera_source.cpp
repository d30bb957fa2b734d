/*
 * Writes a device path into an entry, low byte first.
 */
#include "camera_source.h"

#include <algorithm>
#include <cstring>

namespace brelm {

void SetInlinePath(ptpclass::CameraModelEntry* entry, const std::u16string& path) {
  std::memset(entry->devicePath, 0, sizeof entry->devicePath);
  // One unit stays free, so the zeros above end even a shortened path.
  size_t n = std::min(path.size(), sizeof entry->devicePath / 2 - 1);
  for (size_t i = 0; i < n; ++i) {
    entry->devicePath[2 * i] = uint8_t(path[i]);
    entry->devicePath[2 * i + 1] = uint8_t(path[i] >> 8);
  }
}

}  // namespace brelm
