// The one place that stamps session and transaction ids and runs a transaction.
#include "frame/ptpclass_impl.h"
#include "session/device_lock.h"
#include "session/event_adapter.h"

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
  SessionRecord record{};
  if (sessions == nullptr || sessions->Find(device, &record) < 0) return kBadArgument;
  if (AcquireSessionLock(record) != 0) return kLockOrData;
  const int32_t result =
      RunTransaction(device, command, outDataSize, response, inDataCapacity, received);
  return AfterRelease(result, ReleaseDeviceLock(record.lockHandle));
}

}  // namespace ptpclass
