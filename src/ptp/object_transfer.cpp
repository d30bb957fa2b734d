// Object and thumbnail downloads, and the upload of an announced object.
#include <cstring>

#include "codec/callback_protocol.h"
#include "frame/ptpclass_impl.h"
#include "session/operation_scope.h"
#include "session/read_transaction.h"
#include "session/transaction_blocks.h"
#include "ptpcore/chunk_plan.h"
#include "ptpcore/operation_codes.h"
#include "ptpcore/object_info.h"

namespace ptpclass {
namespace {

constexpr uint32_t kStandardTransfer = 1;

struct WholeRead {
  Slot slot;
  uint16_t opcode;
  uint32_t leastData;  // data bytes a reply needs
};
constexpr WholeRead kObjectRead{Slot::kGetObject, ptpcore::op::kGetObject, 1};
constexpr WholeRead kThumbRead{Slot::kGetThumb, ptpcore::op::kGetThumb, 0};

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

// The chunks of one upload, all through one request block whose data area
// onSupply writes into.
class ObjectUpload {
 public:
  ObjectUpload(LibraryState& state, uint32_t device, bool standard, uint32_t size,
               uint32_t capacity, CommandBlock& block, ResponseBlock& response,
               CallbackSequence& sequence)
      : state_(state), device_(device), standard_(standard), size_(size), capacity_(capacity),
        block_(block), response_(response), sequence_(sequence),
        reportEachChunk_(sequence.ReportsEachChunk()), reportEnd_(sequence.ReportsEnd()) {}

  // Supplies and sends chunk after chunk; the result that ended the loop.
  int32_t SendChunks() {
    int32_t result = kOk;
    while (sent_ < size_) {
      block_.ClearHeader();
      response_.Clear();
      const uint32_t offered = size_ - sent_ < capacity_ ? size_ - sent_ : capacity_;
      uint32_t length = offered;
      const int32_t err = sequence_.Supply(block_.data(), &length, pending_);
      if (err != kOk) return Stop(err);
      pending_ = kOk;
      // An empty supply, or a claim of more than the area offered, is refused.
      if (length == 0 || length > offered) return Stop(kBadArgument);
      block_.ClearDataFrom(length);  // what the last chunk left past this one
      lastSequence_ = ptpcore::WriteSequence(sent_, length, size_);
      if (standard_) {
        block_.Set(ptpcore::op::kSendObject, {length}, kPhaseWrite);
      } else {
        block_.Set(ptpcore::op::kWriteObjectChunk, {sent_, length, lastSequence_}, kPhaseWrite);
      }
      uint32_t received = 0;
      result = RunTransaction(state_, device_, block_.header(), length, response_.header(), 0,
                              &received);
      if (result != kOk) return Stop(result);
      if (!cancelled_ && reportEachChunk_) {
        const int32_t code = sequence_.Progress(ptpcore::ChunkPercent(sent_, size_));
        if (code != kOk) {
          cancelled_ = true;
          cancelCode_ = code;
          pending_ = code;
        }
      }
      sent_ += length;
    }
    return result;
  }

  // Ends the camera's sequence where a stop left it open, reports the end
  // and closes the caller's sequence; a cancel's code wins.
  int32_t Conclude(int32_t result) {
    if (stopped_) {
      // Even a standard transfer that was split is closed with the vendor form.
      if (ptpcore::LeavesSequenceOpen(lastSequence_)) {
        block_.ClearHeader();
        block_.ClearDataFrom(0);
        response_.Clear();
        block_.Set(ptpcore::op::kWriteObjectChunk, {sent_ + 1, 1, kChunkLast}, kPhaseWrite);
        uint32_t received = 0;
        RunTransaction(state_, device_, block_.header(), 0, response_.header(), 0, &received);
      }
    } else if (!cancelled_ && reportEnd_) {
      const int32_t code = sequence_.Progress(100);
      if (result == kOk) result = code;
    }
    result = sequence_.End(result);
    return cancelled_ ? cancelCode_ : result;
  }

 private:
  int32_t Stop(int32_t result) {
    stopped_ = true;
    return result;
  }

  LibraryState& state_;
  const uint32_t device_;
  const bool standard_;
  const uint32_t size_;
  const uint32_t capacity_;
  CommandBlock& block_;
  ResponseBlock& response_;
  CallbackSequence& sequence_;
  const bool reportEachChunk_;
  const bool reportEnd_;
  uint32_t sent_ = 0;
  uint32_t lastSequence_ = kChunkWhole;  // of the last chunk built
  bool stopped_ = false;
  bool cancelled_ = false;
  int32_t cancelCode_ = kOk;
  int32_t pending_ = kOk;  // what the next onSupply finds in its err word
};

}  // namespace

int32_t CPTPClassImpl::GetObject(uint32_t device, uint32_t object, uint32_t size,
                                 CallerCallbacks* callbacks, uint32_t mode) {
  if ((mode & 0xFFFF) != kStandardTransfer) {
    // The camera's mark for an object too large for the 32-bit size: reading
    // 0xFFFFFFFF bytes of it would pass off its start as the whole object.
    if (size == ptpcore::kSizeTooLarge) return kBadArgument;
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
  if (size == 0) {
    block.Set(ptpcore::op::kWriteObjectChunk, {1, 0, kChunkWhole}, kPhaseWrite);
    uint32_t received = 0;
    result = RunTransaction(state_, device, block.header(), 0, response.header(), 0, &received);
    if (result == kOk && sequence.ReportsEnd()) result = sequence.Progress(100);
    return scope.Finish(sequence.End(result));
  }

  ObjectUpload upload{state_, device, standard, size, capacity, block, response, sequence};
  return scope.Finish(upload.Conclude(upload.SendChunks()));
}

}  // namespace ptpclass
