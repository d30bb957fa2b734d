// Object and thumbnail downloads, and the upload of an announced object.
#include <cstring>

#include "codec/callback_protocol.h"
#include "frame/ptpclass_impl.h"
#include "session/operation_scope.h"
#include "session/read_transaction.h"
#include "session/transaction_blocks.h"
#include "vendor/chunk_plan.h"

namespace ptpclass {
namespace {

constexpr uint32_t kStandardTransfer = 1;
constexpr uint16_t kOpGetObject = 0x1009;
constexpr uint16_t kOpGetThumb = 0x100A;
constexpr uint16_t kOpSendObject = 0x100D;

struct WholeRead {
  Slot slot;
  uint16_t opcode;
  uint32_t leastData;  // data bytes a reply needs
};
constexpr WholeRead kObjectRead{Slot::kGetObject, kOpGetObject, 1};
constexpr WholeRead kThumbRead{Slot::kGetThumb, kOpGetThumb, 0};

// One transaction; its data go to onItem straight from the reply buffer.
int32_t ReadWhole(LibraryState& state, uint32_t device, uint32_t object, CallerCallbacks* callbacks,
                  const WholeRead& read) {
  OperationScope scope(
      state, read.slot,
      {.device = device, .argumentsValid = device != 0 && HasItemCallbacks(callbacks)});
  if (scope.status() != kOk) return scope.status();
  ResponseBlock response(ReadCapacity(scope.record()));
  uint32_t received = 0;
  int32_t result = RunReadTransaction(state, scope, read.opcode, {object}, response, &received);
  if (result != kOk) return scope.Finish(result);
  if (received < kResponseHeaderSize + read.leastData) return scope.Finish(kLockOrData);

  CallbackSequence sequence(*callbacks);
  result = sequence.Begin(kBeginItems);
  if (result != kOk) return scope.Finish(result);
  result = sequence.Item(response.data(), response.DataReceived(received));
  return scope.Finish(sequence.End(result));
}

struct SizeLimit {
  bool standard;
  uint32_t size;
};

bool FitsWriteLimit(const SessionRecord& record, const void* context) {
  const auto& limit = *static_cast<const SizeLimit*>(context);
  return !limit.standard || limit.size <= record.maxWriteSize;
}

}  // namespace

int32_t CPTPClassImpl::GetObject(uint32_t device, uint32_t object, uint32_t size,
                                 CallerCallbacks* callbacks, uint32_t mode) {
  if ((mode & 0xFFFF) != kStandardTransfer) {
    // The camera's mark for an object too large for the 32-bit size: reading
    // 0xFFFFFFFF bytes of it would pass off its start as the whole object.
    if (size == kSizeTooLarge) return kBadArgument;
    return ReadObjectRange(device, object, 0, size, callbacks);
  }
  return ReadWhole(state_, device, object, callbacks, kObjectRead);
}

int32_t CPTPClassImpl::GetThumb(uint32_t device, uint32_t object, CallerCallbacks* callbacks) {
  return ReadWhole(state_, device, object, callbacks, kThumbRead);
}

int32_t CPTPClassImpl::SendObject(uint32_t device, uint32_t size, CallerCallbacks* callbacks,
                                  uint32_t mode) {
  const bool standard = (mode & 0xFFFF) == kStandardTransfer;
  // A standard transfer goes in one piece: it must fit the session's limit.
  const SizeLimit limit{standard, size};
  OperationScope scope(state_, Slot::kSendObject,
                       {.device = device,
                        .argumentsValid = device != 0 && HasSupplyCallbacks(callbacks),
                        .recordCheck = FitsWriteLimit,
                        .recordContext = &limit});
  if (scope.status() != kOk) return scope.status();

  // One request block for every chunk; onSupply writes into its data area.
  const uint32_t capacity = WriteCapacity(scope.record());
  CommandBlock block(capacity);
  ResponseBlock response;
  if (!block.ok() || !response.ok()) return scope.Finish(kNoMemory);

  CallbackSequence sequence(*callbacks);
  int32_t result = sequence.Begin(kBeginSupply);
  if (result != kOk) return scope.Finish(result);
  const bool reportEachChunk = sequence.ReportsEachChunk();
  const bool reportEnd = sequence.ReportsEnd();
  uint32_t received = 0;

  if (size == 0) {
    block.Set(kOpWriteObjectPiece, {1, 0, kChunkWhole}, kPhaseWrite);
    result = RunTransaction(state_, device, block.header(), 0, response.header(), 0, &received);
    if (result == kOk && reportEnd) result = sequence.Progress(100);
    return scope.Finish(sequence.End(result));
  }

  uint32_t sent = 0;
  uint32_t lastSequence = kChunkWhole;  // of the last chunk built
  bool stopped = false;
  bool cancelled = false;
  int32_t cancelCode = kOk;
  int32_t pending = kOk;  // what the next onSupply finds in its err word
  while (sent < size) {
    block.ClearHeader();
    response.ClearHeader();
    const uint32_t offered = size - sent < capacity ? size - sent : capacity;
    uint32_t length = offered;
    const int32_t err = sequence.Supply(block.data(), &length, pending);
    if (err != kOk) {
      result = err;
      stopped = true;
      break;
    }
    pending = kOk;
    // An empty supply, or a claim of more than the area offered, is refused.
    if (length == 0 || length > offered) {
      result = kBadArgument;
      stopped = true;
      break;
    }
    lastSequence = WriteSequence(sent, length, size);
    if (standard) {
      block.Set(kOpSendObject, {length}, kPhaseWrite);
    } else {
      block.Set(kOpWriteObjectPiece, {sent, length, lastSequence}, kPhaseWrite);
    }
    result =
        RunTransaction(state_, device, block.header(), length, response.header(), 0, &received);
    if (result != kOk) {
      stopped = true;
      break;
    }
    if (!cancelled && reportEachChunk) {
      const int32_t code = sequence.Progress(ChunkPercent(sent, size));
      if (code != kOk) {
        cancelled = true;
        cancelCode = code;
        pending = code;
      }
    }
    sent += length;
  }

  if (stopped) {
    // Even a standard transfer that was split is closed with the vendor form.
    if (LeavesSequenceOpen(lastSequence)) {
      block.ClearHeader();
      block.Set(kOpWriteObjectPiece, {sent + 1, 1, kChunkLast}, kPhaseWrite);
      RunTransaction(state_, device, block.header(), 0, response.header(), 0, &received);
    }
  } else if (!cancelled && reportEnd) {
    const int32_t code = sequence.Progress(100);
    if (result == kOk) result = code;
  }
  result = sequence.End(result);
  if (cancelled) result = cancelCode;
  return scope.Finish(result);
}

}  // namespace ptpclass
