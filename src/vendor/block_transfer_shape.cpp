// Vendor transfers of one block between the camera and a caller's buffer.
#include <cstring>

#include "codec/data_types.h"
#include "session/transaction.h"
#include "session/transaction_blocks.h"
#include "vendor/vendor_operation.h"

namespace ptpclass::vendor {

namespace {

constexpr uint32_t kWord = 4;

// The block's size: the row's fixed size or the caller's. 0 where the row
// wants a size, or a size the u32 block sizes cannot carry: none.
bool BlockSize(const VendorOperation& op, uint32_t size, uint32_t headerSize, uint32_t* out) {
  uint32_t n = op.capacity;
  if (op.capacity == kSizeArgument || op.capacity == kSizeArgumentOrZero) {
    if (size == 0 && op.capacity == kSizeArgument) return false;
    n = size;
  }
  if (n > UINT32_MAX - headerSize - 1) return false;
  *out = n;
  return true;
}

}  // namespace

int32_t RunBlockRead(LibraryState& state, uint32_t device, const VendorOperation& op,
                     std::initializer_list<uint32_t> values, uint32_t size, void* destination) {
  uint32_t capacity = 0;
  if (destination == nullptr) return kBadArgument;
  if (!BlockSize(op, size, kResponseHeaderSize, &capacity)) return kBadArgument;
  ResponseBlock response(capacity);
  CommandBlock command;
  if (!response.ok() || !command.ok()) return kNoMemory;
  FillCommand(command.header(), op, values);
  uint32_t received = 0;
  int32_t result = RunLockedTransaction(state, op.slot, device, command.header(), 0,
                                        response.header(), capacity, &received);

  const uint32_t length = response.DataReceived(received);
  const bool shortReply = received < op.minReceived;
  switch (op.handBack) {
    case HandBack::kReceivedBytes:
    case HandBack::kReceivedWords:
      // What arrived is the caller's even when the transaction then failed.
      if (!shortReply) {
        CopyWholeElements(destination, response.data(), length,
                          op.handBack == HandBack::kReceivedWords ? kWord : 1);
      } else if (result == kOk) {
        result = kLockOrData;
      }
      break;
    case HandBack::kWordsOnSuccess:
      if (result != kOk) break;
      if (shortReply) {
        result = kLockOrData;
      } else {
        CopyWholeElements(destination, response.data(), length, kWord);
      }
      break;
    default:
      break;
  }
  return result;
}

int32_t RunBlockSend(LibraryState& state, uint32_t device, const VendorOperation& op,
                     std::initializer_list<uint32_t> values, uint32_t size, const void* source) {
  uint32_t length = 0;
  if (source == nullptr) return kBadArgument;
  if (!BlockSize(op, size, kCommandHeaderSize, &length)) return kBadArgument;
  CommandBlock command(length);
  ResponseBlock response;
  if (!command.ok() || !response.ok()) return kNoMemory;
  FillCommand(command.header(), op, values);
  if (length > 0) std::memcpy(command.data(), source, length);
  uint32_t received = 0;
  return RunLockedTransaction(state, op.slot, device, command.header(), length, response.header(),
                              0, &received);
}

}  // namespace ptpclass::vendor
