// The cross-process camera and enumeration locks.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "ptpclass/records.h"

namespace ptpclass {

inline constexpr const char* kEnumerationLockName = "Global\\GetCameraModels";
inline constexpr const char* kDeviceLockPrefix = "Global\\HALDORIM_";

// Opens the lock into an empty slot first, then waits on it: 0 held, -1 not.
int32_t AcquireDeviceLock(platform::NamedLock** handleSlot, const char* name);
// 0, -1 when the release fails, 97 for an empty handle.
int32_t ReleaseDeviceLock(platform::NamedLock* handle);
// The release rule of every operation: a failed release turns 0 into 2.
inline int32_t AfterRelease(int32_t result, int32_t releaseResult) {
  return (result == 0 && releaseResult != 0) ? 2 : result;
}
// Writes "Global\HALDORIM_" + name + the path's tail after its first
// backslash into out (260 bytes). An over-long name keeps what fits, cut at
// a character boundary, followed by '#' and 16 hex digits of a hash of the
// whole name, so two cameras never share a lock by truncation; it always
// fits with its terminator.
void BuildLockName(const CameraModelEntry& entry, char* out);

}  // namespace ptpclass
