/*
 * Hands out zero-filled private pages and takes them back.
 */
#include "host/zero_pages.h"

#include <sys/mman.h>

namespace host {

void* MapZeroPages(size_t size) {
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap fails with MAP_FAILED; callers get null.
  return block == MAP_FAILED ? nullptr : block;
}

void UnmapZeroPages(void* block, size_t size) { ::munmap(block, size); }

}  // namespace host
