#include "session/no_data_operation.h"

#include <cstring>

#include "session/transaction_blocks.h"

namespace ptpclass {

int32_t RunNoDataOperation(CPTPClassImpl& impl, uint32_t device, uint16_t opcode,
                           std::initializer_list<uint32_t> params, uint32_t* responseParams) {
  alignas(8) uint8_t commandBytes[kCommandHeaderSize + 1] = {};
  alignas(8) uint8_t responseBytes[kResponseHeaderSize + 1] = {};
  PtpCommandBlock command{};
  command.opcode = opcode;
  for (uint32_t p : params) {
    if (command.paramCount < 5) command.params[command.paramCount++] = p;
  }
  command.nextPhase = kPhaseNone;
  std::memcpy(commandBytes, &command, sizeof command);
  uint32_t received = 0;
  const int32_t result = impl.RunLockedTransaction(
      device, reinterpret_cast<PtpCommandBlock*>(commandBytes), 0,
      reinterpret_cast<PtpResponseBlock*>(responseBytes), 0, &received);
  if (responseParams != nullptr) {
    PtpResponseBlock response;
    std::memcpy(&response, responseBytes, sizeof response);
    std::memcpy(responseParams, response.params, sizeof response.params);
  }
  return result;
}

}  // namespace ptpclass
