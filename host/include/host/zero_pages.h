// Memory straight from the system's page allocator, zero on arrival: cheaper
// than clearing a block the heap hands back after another use.
#pragma once

#include <cstddef>

namespace host {

// Null when the system has none to give.
void* MapZeroPages(size_t size);
// Takes the block and the size it was mapped with.
void UnmapZeroPages(void* block, size_t size);

}  // namespace host
