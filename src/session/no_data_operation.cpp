#include "session/no_data_operation.h"

#include <cstring>

#include "session/transaction.h"
#include "session/transaction_blocks.h"

namespace ptpclass {

int32_t RunNoDataCommand(LibraryState& state, Slot slot, uint32_t device,
                         const PtpCommandBlock& command, uint32_t* responseParams) {
  // Header plus the one spare byte each block carries; zeroed, so a call that
  // got no response hands back zeros.
  alignas(8) uint8_t commandBytes[kCommandHeaderSize + 1] = {};
  alignas(8) uint8_t responseBytes[kResponseHeaderSize + 1] = {};
  std::memcpy(commandBytes, &command, sizeof command);
  uint32_t received = 0;
  const int32_t result =
      RunLockedTransaction(state, slot, device, reinterpret_cast<PtpCommandBlock*>(commandBytes), 0,
                           reinterpret_cast<PtpResponseBlock*>(responseBytes), 0, &received);
  if (responseParams != nullptr) {
    PtpResponseBlock response;
    std::memcpy(&response, responseBytes, sizeof response);
    std::memcpy(responseParams, response.params, sizeof response.params);
  }
  return result;
}

int32_t RunNoDataOperation(LibraryState& state, Slot slot, uint32_t device, uint16_t opcode,
                           std::initializer_list<uint32_t> params, uint32_t* responseParams) {
  return RunNoDataCommand(state, slot, device, CommandHeader(opcode, params, kPhaseNone),
                          responseParams);
}

}  // namespace ptpclass
