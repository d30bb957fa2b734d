// The one place that stamps session and transaction ids and runs a transaction.
#include "frame/ptpclass_impl.h"
#include "session/locked_session.h"

namespace ptpclass {

int32_t CPTPClassImpl::RunTransaction(uint32_t device, PtpCommandBlock* command,
                                      uint32_t outDataSize, PtpResponseBlock* response,
                                      uint32_t inDataCapacity, uint32_t* received) {
  SessionRecord record{};
  const int32_t index = sessions != nullptr ? sessions->Find(device, &record) : -1;
  if (index < 0) return kBadArgument;
  // Sizes whose headers would wrap the transport's 32-bit counts.
  if (inDataCapacity > UINT32_MAX - kResponseHeaderSize ||
      outDataSize > UINT32_MAX - kCommandHeaderSize) {
    return kBadArgument;
  }
  command->sessionId = record.sessionId;
  command->transactionId = record.transactionId;
  // The id is used up from here on, whatever the transport does.
  if (sessions->AdvanceTransactionId(index) != 0) return kLockOrData;
  const uint32_t capacity = inDataCapacity + kResponseHeaderSize;
  *received = 0;
  const int32_t result = fnSendCommand(device, command, outDataSize + kCommandHeaderSize,
                                       response, capacity, received);
  // A transport's count is never believed past the capacity it was given.
  if (*received > capacity) *received = capacity;
  return result;
}

int32_t CPTPClassImpl::RunLockedTransaction(uint32_t device, PtpCommandBlock* command,
                                            uint32_t outDataSize, PtpResponseBlock* response,
                                            uint32_t inDataCapacity, uint32_t* received) {
  if (device == 0) return kBadArgument;
  if (fnSendCommand == nullptr) return kNotLoaded;
  // A missing table ends in the lookup, as an unknown handle does.
  if (sessions == nullptr) return kBadArgument;
  LockedSession scope(*this, device);
  if (scope.status() != kOk) return scope.status();
  return scope.Finish(
      RunTransaction(device, command, outDataSize, response, inDataCapacity, received));
}

}  // namespace ptpclass
