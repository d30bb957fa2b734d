// Turns fuzz bytes into a run of PTP operations for a responder: mostly the
// operations it knows, with parameters near the values it hands out, so that
// the fuzzer spends its time inside the handlers rather than at dispatch.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

namespace fuzzsupport {

struct ScriptedOperation {
  uint16_t code = 0;
  uint32_t transactionId = 0;
  uint32_t params[5] = {};
  uint32_t paramCount = 0;
  bool hasData = false;
  std::vector<uint8_t> data;  // the initiator's data phase
};

// The next operation; transactionId follows *nextTransactionId unless the
// fuzzer chooses one of its own.
ScriptedOperation NextOperation(FuzzedDataProvider& in, uint32_t* nextTransactionId);

}  // namespace fuzzsupport
