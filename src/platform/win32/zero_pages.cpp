// Fresh zero pages straight from the system: the heap would hand back a
// block it had used and must clear, at a cost of the whole block.
#include <windows.h>

#include "platform/allocation.h"

namespace ptpclass::platform::detail {

void* MapZeroPages(size_t size) {
  return ::VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void UnmapZeroPages(void* block, size_t) { ::VirtualFree(block, 0, MEM_RELEASE); }

}  // namespace ptpclass::platform::detail
