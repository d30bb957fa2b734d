// Acquire and release of the named camera and enumeration locks.
#include "session/device_lock.h"

namespace ptpclass {

int32_t AcquireDeviceLock(platform::NamedLock** handleSlot, const char* name) {
  if (*handleSlot == nullptr) *handleSlot = platform::OpenNamedLock(name);
  if (*handleSlot == nullptr) return -1;
  // Every operation gives its lock back before it returns; the one that
  // parks it hands it over first (object_chunks.cpp).
  return platform::AcquireNamedLockForCall(*handleSlot) == 0 ? 0 : -1;
}

int32_t ReleaseDeviceLock(platform::NamedLock* handle) {
  if (handle == nullptr) return kEmptyLockHandle;
  return platform::ReleaseNamedLock(handle) == 0 ? 0 : -1;
}

}  // namespace ptpclass
