// The device lock a chunked read keeps between its first and last chunk. The
// event side releases it through ReleaseParkedLock; both sides go through the
// context's parkedMutex, so it is released exactly once.
#pragma once

#include <mutex>

#include "session/session_record.h"

namespace ptpclass {

inline bool ParkLock(EventContext* context, platform::NamedLock* lock) {
  if (context == nullptr) return false;
  std::lock_guard guard(context->parkedMutex);
  context->parkedLock = lock;
  return true;
}

// Empties the parked slot without releasing: the caller now owns the lock.
inline platform::NamedLock* TakeParkedLock(EventContext* context) {
  if (context == nullptr) return nullptr;
  std::lock_guard guard(context->parkedMutex);
  platform::NamedLock* parked = context->parkedLock;
  context->parkedLock = nullptr;
  return parked;
}

inline bool IsLockParked(EventContext* context) {
  if (context == nullptr) return false;
  std::lock_guard guard(context->parkedMutex);
  return context->parkedLock != nullptr;
}

}  // namespace ptpclass
