// The fill-and-run pattern for a transaction without a data phase: a 39-byte
// command block and a 31-byte response block, run under the device lock.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "frame/library_state.h"
#include "frame/slot.h"

namespace ptpclass {

// Checks and results are RunLockedTransaction's (96, 7, 96, 2, transport
// result). The response parameters are copied to responseParams (5 words,
// may be null) whatever the result, zero when no response came.
int32_t RunNoDataOperation(LibraryState& state, Slot slot, uint32_t device, uint16_t opcode,
                           std::initializer_list<uint32_t> params,
                           uint32_t* responseParams = nullptr);
// The same with a header the caller filled (its phase should be kPhaseNone).
int32_t RunNoDataCommand(LibraryState& state, Slot slot, uint32_t device,
                         const PtpCommandBlock& command, uint32_t* responseParams);

}  // namespace ptpclass
