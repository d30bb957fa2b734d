// Fresh zero pages straight from the kernel: the heap would hand back a
// block it had used and must clear, at a cost of the whole block.
#include <sys/mman.h>

#include "platform/allocation.h"

namespace ptpclass::platform::detail {

void* MapZeroPages(size_t size) {
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void UnmapZeroPages(void* block, size_t size) { ::munmap(block, size); }

}  // namespace ptpclass::platform::detail
