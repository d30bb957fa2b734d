// Object data in vendor chunks: a whole range under one lock, single chunks
// whose lock is parked from the first to the last, and single written pieces.
#include <cstring>

#include "codec/callback_protocol.h"
#include "frame/ptpclass_impl.h"
#include "session/device_lock.h"
#include "session/event_adapter.h"
#include "session/operation_scope.h"
#include "session/parked_read.h"
#include "session/read_transaction.h"
#include "session/session_end.h"
#include "session/session_lease.h"
#include "session/transaction.h"
#include "session/transaction_blocks.h"
#include "ptpcore/chunk_plan.h"
#include "ptpcore/operation_codes.h"

namespace ptpclass {

int32_t CPTPClassImpl::ReadObjectRange(uint32_t device, uint32_t object, uint32_t offset,
                                       uint32_t count, CallerCallbacks* callbacks) {
  // Offsets are 32-bit: a range past the last one would wrap to the object's
  // start and hand over the wrong bytes.
  OperationScope scope(
      state_, Slot::kReadObjectRange,
      {.device = device,
       .argumentsValid = device != 0 && count != 0 && HasItemCallbacks(callbacks) &&
                         uint64_t{offset} + count <= ptpcore::kOffsetLimit});
  if (scope.status() != kOk) return scope.status();

  // One reply buffer serves every chunk.
  const uint32_t capacity = ReadCapacity(scope.record());
  ResponseBlock reply(capacity);
  CommandBlock command;
  if (!reply.ok() || !command.ok()) return scope.Finish(kNoMemory);

  CallbackSequence sequence(*callbacks);
  int32_t result = sequence.Begin(kBeginItems);
  if (result != kOk) return scope.Finish(result);
  const bool reportEachChunk = sequence.ReportsEachChunk();
  const bool reportEnd = sequence.ReportsEnd();
  const bool stopAtOnce = scope.record().stopAtOnce == 1;

  uint32_t done = 0;
  uint32_t lastSequence = kChunkWhole;
  bool aborted = false;
  int32_t abortError = kOk;
  while (done < count) {
    reply.Clear();
    const ptpcore::ChunkPiece piece = ptpcore::NextReadPiece(done, count, capacity);
    command.Set(ptpcore::op::kReadObjectChunk, {object, offset + done, piece.length, piece.sequence},
                kPhaseRead);
    lastSequence = piece.sequence;
    uint32_t received = 0;
    result =
        RunTransaction(state_, device, command.header(), 0, reply.header(), capacity, &received);
    if (result != kOk) break;
    uint32_t n = reply.DataReceived(received);
    if (n == 0) {
      result = kLockOrData;
      break;
    }
    // A camera that sends more than was asked does not push the range past
    // what the caller asked for.
    if (n > piece.length) n = piece.length;
    if (!aborted) {
      int32_t err = sequence.Item(reply.data(), n);
      if (err == kOk && reportEachChunk) err = sequence.Progress(ptpcore::ChunkPercent(done, count));
      if (err != kOk) {
        aborted = true;
        abortError = err;
        if (stopAtOnce) {
          done += n;
          break;
        }
      }
    }
    // Once aborted, the rest is still read so that the camera's sequence ends.
    done += n;
  }

  if (done < count && ptpcore::LeavesSequenceOpen(lastSequence)) {
    reply.Clear();
    command.Set(ptpcore::op::kReadObjectChunk, {object, offset + done, 1, kChunkLast}, kPhaseRead);
    uint32_t received = 0;
    RunTransaction(state_, device, command.header(), 0, reply.header(), capacity, &received);
  }
  if (done >= count && !aborted && reportEnd) {
    const int32_t err = sequence.Progress(100);
    if (result == kOk) result = err;
  }
  result = sequence.End(result);
  if (aborted) result = abortError;
  return scope.Finish(result);
}

int32_t CPTPClassImpl::ReadObjectChunk(uint32_t device, uint32_t object, uint32_t offset,
                                       uint32_t size, uint32_t sequence, uint32_t* count,
                                       void* destination) {
  OperationScope scope(
      state_, Slot::kReadObjectChunk,
      {.device = device,
       .argumentsValid = device != 0 && count != nullptr && destination != nullptr && size != 0 &&
                         size <= kMaxDataCapacity});
  if (scope.status() != kOk) return scope.status();
  SessionLease& lease = scope.lease();
  SessionRecord& record = lease.record();

  // The lock this call gives back when it is done (none for a middle chunk
  // that runs under a parked lock); parked_read.h has the states.
  platform::NamedLock* held = nullptr;
  ParkedState parked;
  if (sequence == kChunkLast) {
    held = TakeParkedRead(record.eventContext).lock;
    parked = held != nullptr ? ParkedState::kParked : ParkedState::kIdle;
  } else {
    parked = IsLockParked(record.eventContext) ? ParkedState::kParked : ParkedState::kIdle;
  }
  if (ChunkTakesOwnLock(sequence, parked)) {
    if (const int32_t locked = lease.Lock(); locked != kOk) return locked;
    held = record.lockHandle;
  }

  int32_t result;
  {
    ResponseBlock reply(size);
    CommandBlock command;
    if (!reply.ok() || !command.ok()) {
      result = kNoMemory;
    } else {
      command.Set(ptpcore::op::kReadObjectChunk, {object, offset, size, sequence}, kPhaseRead);
      uint32_t received = 0;
      result = RunTransaction(state_, device, command.header(), 0, reply.header(), size, &received);
      if (result == kOk) {
        *count = reply.param(0);
        // Believed only when the data that came agree with it.
        if (reply.DataReceived(received) != *count) {
          result = kLockOrData;
        } else if (*count > 0) {
          std::memcpy(destination, reply.data(), *count);
        }
      }
    }
  }

  if (sequence == kChunkFirst && result == kOk) {
    // Parked, the lock outlives this call: the event thread, a later chunk
    // or the close gives it back, on whatever thread they run.
    if (platform::HandOverNamedLock(held) == 0 &&
        ParkLock(record.eventContext, held, object, offset + *count)) {
      return kOk;
    }
    result = kLockOrData;  // cannot be parked: give it back
  }
  if (sequence == kChunkMiddle && result == kOk) {
    AdvanceParkedRead(record.eventContext, offset + *count);
  }
  if (held == nullptr) return result;
  return AfterRelease(result, ReleaseDeviceLock(held));
}

void EndParkedRead(LibraryState& state, uint32_t device, uint32_t object, uint32_t nextOffset) {
  ResponseBlock reply(1);
  CommandBlock command;
  if (!reply.ok() || !command.ok()) return;
  command.Set(ptpcore::op::kReadObjectChunk, {object, nextOffset, 1, kChunkLast}, kPhaseRead);
  uint32_t received = 0;
  RunTransaction(state, device, command.header(), 0, reply.header(), 1, &received);
}

int32_t CPTPClassImpl::WriteObjectChunk(uint32_t device, uint32_t offset, uint32_t length,
                                        uint32_t sequence, const void* source) {
  if (source == nullptr || length == 0 || length > kMaxDataCapacity) return kBadArgument;
  CommandBlock command(length);
  ResponseBlock response;
  if (!command.ok() || !response.ok()) return kNoMemory;
  command.Set(ptpcore::op::kWriteObjectChunk, {offset, length, sequence}, kPhaseWrite);
  std::memcpy(command.data(), source, length);
  uint32_t received = 0;
  return RunLockedTransaction(state_, Slot::kWriteObjectChunk, device, command.header(), length,
                              response.header(), 0, &received);
}

}  // namespace ptpclass
