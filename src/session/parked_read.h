// The device lock a chunked read keeps between its first and last chunk, and
// where that read has got to. The event side releases the lock through
// ReleaseParkedLock; every side goes through the context's parkedMutex, so
// the lock is given back exactly once.
#pragma once

#include <cstdint>
#include <mutex>

#include "session/session_record.h"

namespace ptpclass {

struct ParkedRead {
  platform::NamedLock* lock = nullptr;
  uint32_t object = 0;
  uint32_t nextOffset = 0;  // where the next chunk of the sequence starts
};

inline bool ParkLock(EventContext* context, platform::NamedLock* lock, uint32_t object,
                     uint32_t nextOffset) {
  if (context == nullptr) return false;
  std::lock_guard guard(context->parkedMutex);
  context->parkedLock = lock;
  context->parkedObject = object;
  context->parkedOffset = nextOffset;
  return true;
}

// A middle chunk moved the sequence on.
inline void AdvanceParkedRead(EventContext* context, uint32_t nextOffset) {
  if (context == nullptr) return;
  std::lock_guard guard(context->parkedMutex);
  if (context->parkedLock != nullptr) context->parkedOffset = nextOffset;
}

// Empties the parked slot without releasing: the caller now owns the lock
// (null when nothing was parked), and an event arriving later finds nothing.
inline ParkedRead TakeParkedRead(EventContext* context) {
  if (context == nullptr) return {};
  std::lock_guard guard(context->parkedMutex);
  const ParkedRead parked{context->parkedLock, context->parkedObject, context->parkedOffset};
  context->parkedLock = nullptr;
  return parked;
}

inline bool IsLockParked(EventContext* context) {
  if (context == nullptr) return false;
  std::lock_guard guard(context->parkedMutex);
  return context->parkedLock != nullptr;
}

}  // namespace ptpclass
