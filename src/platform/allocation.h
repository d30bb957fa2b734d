// The library's one door to the heap. Every allocation that can fail without
// throwing goes through here, so that a test can make any one of them fail
// (platform/fault_injection.h) and walk the caller's error path.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

#include "host/zero_pages.h"

namespace ptpclass::platform {

// Defined with the test hooks that every backend shares (fault_injection.cpp).
namespace detail {
// Set only while a test has a fault hook installed.
extern std::atomic<bool> allocationHookArmed;
// Asks the installed hook; true when this allocation is to fail.
bool AllocationRefusedByHook();
}  // namespace detail

// One relaxed load in production: the hook is asked only while armed.
inline bool AllocationRefused() {
  return detail::allocationHookArmed.load(std::memory_order_relaxed) &&
         detail::AllocationRefusedByHook();
}

// calloc: count elements of size bytes, all zero; null when memory is out.
inline void* AllocateZeroed(size_t count, size_t size) {
  return AllocationRefused() ? nullptr : std::calloc(count, size);
}

// malloc: size bytes, not cleared; null when memory is out.
inline void* Allocate(size_t size) { return AllocationRefused() ? nullptr : std::malloc(size); }

// Frees what AllocateZeroed or Allocate returned (null is fine).
inline void Free(void* block) { std::free(block); }

// size bytes of fresh zero pages, for a large block that calloc would clear
// by hand once the heap has used its memory before; null when memory is out.
// Freed with FreeZeroPages and the same size.
inline void* AllocateZeroPages(size_t size) {
  return AllocationRefused() ? nullptr : host::MapZeroPages(size);
}
inline void FreeZeroPages(void* block, size_t size) {
  if (block != nullptr) host::UnmapZeroPages(block, size);
}

// new (std::nothrow) T{args...}: null when memory is out; freed with delete.
template <typename T, typename... Args>
T* NewObject(Args&&... args) {
  if (AllocationRefused()) return nullptr;
  return new (std::nothrow) T{std::forward<Args>(args)...};
}

}  // namespace ptpclass::platform
