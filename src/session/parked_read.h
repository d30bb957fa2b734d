// The device lock a chunked read keeps between its first and last chunk, and
// where that read has got to. The event side releases the lock through
// ReleaseParkedLock; every side goes through the context's parkedMutex, so
// the lock is given back exactly once.
//
// The parked slot of a session (EventContext::parkedLock) is in one of two
// states. Who owns the camera's lock, and what moves it:
//
//   IDLE    nothing parked. A chunk call that runs owns the lock it took
//           itself, and gives it back before it returns.
//   PARKED  the slot owns the lock; no call holds it while none runs.
//
//   IDLE   --first chunk succeeds------------------> PARKED  ParkLock: the call's
//                                                            own lock moves into the slot
//   IDLE   --first chunk fails, whole, middle, last-> IDLE    own lock, given back
//   PARKED --middle chunk--------------------------> PARKED  runs under the slot's lock;
//                                                            AdvanceParkedRead moves the offset
//   PARKED --last chunk----------------------------> IDLE    TakeParkedRead: the call owns
//                                                            the lock and gives it back
//   PARKED --event kEventReleasesParkedLock--------> IDLE    ReleaseParkedLock, on the
//                                                            transport's event thread
//   PARKED --CloseSession--------------------------> IDLE    TakeParkedRead: the close owns
//                                                            the lock, ends the camera's
//                                                            sequence (EndParkedRead) and
//                                                            gives it back
//
// A first or whole chunk always locks for itself. A middle or last chunk that
// finds the slot IDLE locks for itself too, so no chunk runs unlocked or
// releases a lock it does not hold (ChunkTakesOwnLock).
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

enum class ParkedState : uint8_t { kIdle, kParked };

// For a last chunk, the state before it took the parked lock over; for the
// others, the state as the chunk starts.
inline bool ChunkTakesOwnLock(uint32_t sequence, ParkedState state) {
  if (sequence == kChunkWhole || sequence == kChunkFirst) return true;
  return state == ParkedState::kIdle;
}

}  // namespace ptpclass
