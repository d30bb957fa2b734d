#include "session/transaction.h"

#include "session/operation_scope.h"
#include "session/session_record.h"

namespace ptpclass {

int32_t RunTransaction(LibraryState& state, uint32_t device, PtpCommandBlock* command,
                       uint32_t outDataSize, PtpResponseBlock* response, uint32_t inDataCapacity,
                       uint32_t* received) {
  SessionRecord record{};
  const int32_t index = state.sessions != nullptr ? state.sessions->Find(device, &record) : -1;
  if (index < 0) return kBadArgument;
  // Sizes whose headers would wrap the transport's 32-bit counts.
  if (inDataCapacity > UINT32_MAX - kResponseHeaderSize ||
      outDataSize > UINT32_MAX - kCommandHeaderSize) {
    return kBadArgument;
  }
  command->sessionId = record.sessionId;
  command->transactionId = record.transactionId;
  // The id is used up from here on, whatever the transport does.
  if (state.sessions->AdvanceTransactionId(index) != 0) return kLockOrData;
  const uint32_t capacity = inDataCapacity + kResponseHeaderSize;
  *received = 0;
  const int32_t result = state.companions.fnSendCommand(
      device, command, outDataSize + kCommandHeaderSize, response, capacity, received);
  // A transport's count is never believed past the capacity it was given.
  if (*received > capacity) *received = capacity;
  return result;
}

int32_t RunLockedTransaction(LibraryState& state, Slot slot, uint32_t device,
                             PtpCommandBlock* command, uint32_t outDataSize,
                             PtpResponseBlock* response, uint32_t inDataCapacity,
                             uint32_t* received) {
  OperationScope scope(state, slot, {.device = device, .argumentsValid = device != 0});
  if (scope.status() != kOk) return scope.status();
  return scope.Finish(
      RunTransaction(state, device, command, outDataSize, response, inDataCapacity, received));
}

}  // namespace ptpclass
