/*
 * Maps and releases zero-filled read-write pages through VirtualAlloc.
 */
#include "host/zero_pages.h"

#include <windows.h>

namespace host {

void* MapZeroPages(size_t size) {
  return ::VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

// MEM_RELEASE demands size 0, so the caller's size goes unused.
void UnmapZeroPages(void* block, size_t) { ::VirtualFree(block, 0, MEM_RELEASE); }

}  // namespace host
