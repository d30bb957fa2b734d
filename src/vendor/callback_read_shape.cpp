// Vendor reads that hand their data over through the caller's callbacks while
// the device lock is held.
#include "codec/callback_protocol.h"
#include "session/operation_scope.h"
#include "session/read_transaction.h"
#include "session/transaction_blocks.h"
#include "vendor/callback_delivery.h"
#include "vendor/vendor_operation.h"

namespace ptpclass::vendor {

namespace {

uint32_t ReplyCapacity(const VendorOperation& op, const SessionRecord& record) {
  return op.capacity == kSessionReadSize ? ReadCapacity(record) : op.capacity;
}

bool LongEnough(const VendorOperation& op, ResponseBlock& response, uint32_t received) {
  if (op.minReceived == kDataEqualsParam1) {
    return received >= kResponseHeaderSize && response.DataReceived(received) == response.param(0);
  }
  return received >= op.minReceived;
}

int32_t ReadAndDeliver(LibraryState& state, const OperationScope& scope, const VendorOperation& op,
                       std::initializer_list<uint32_t> values, const CallerCallbacks& callbacks) {
  const uint32_t capacity = ReplyCapacity(op, scope.record());
  ResponseBlock response(capacity);
  CommandBlock command;
  if (!response.ok() || !command.ok()) return kNoMemory;
  FillCommand(command.header(), op, values);
  uint32_t received = 0;
  const int32_t result = RunTransaction(state, scope.device(), command.header(), 0,
                                        response.header(), capacity, &received);
  if (result != kOk) return result;
  if (!LongEnough(op, response, received)) return kLockOrData;

  const ptpcore::DatasetReader data(response.data(), response.DataReceived(received));
  CallbackSequence sequence(callbacks);
  switch (op.handBack) {
    case HandBack::kRawBlock:
      return DeliverRawBlock(sequence, data);
    case HandBack::kRecords16:
      return DeliverRecords16(sequence, op.opcode, data);
    case HandBack::kArrayUint16:
      return DeliverArrayUint16(state.converter, sequence, op.opcode, data);
    case HandBack::kEntries28:
      return DeliverEntries28(sequence, op.opcode, response.param(0), data);
    default:
      return kBadArgument;
  }
}

}  // namespace

int32_t RunCallbackRead(LibraryState& state, uint32_t device, const VendorOperation& op,
                        std::initializer_list<uint32_t> values, const CallerCallbacks* callbacks) {
  OperationScope scope(
      state, op.slot,
      {.device = device, .argumentsValid = device != 0 && HasItemCallbacks(callbacks)});
  if (scope.status() != kOk) return scope.status();
  return scope.Finish(ReadAndDeliver(state, scope, op, values, *callbacks));
}

}  // namespace ptpclass::vendor
