// The transaction engine: the one place that stamps session and transaction
// ids and hands a transaction to the transport.
#pragma once

#include <cstdint>

#include "frame/library_state.h"
#include "frame/slot.h"

namespace ptpclass {

// Stamps the session and next transaction id and runs one transaction; the
// caller holds the device lock and has checked fnSendCommand.
int32_t RunTransaction(LibraryState& state, uint32_t device, PtpCommandBlock* command,
                       uint32_t outDataSize, PtpResponseBlock* response, uint32_t inDataCapacity,
                       uint32_t* received);
// RunTransaction after the slot's prelude, inside the device lock.
int32_t RunLockedTransaction(LibraryState& state, Slot slot, uint32_t device,
                             PtpCommandBlock* command, uint32_t outDataSize,
                             PtpResponseBlock* response, uint32_t inDataCapacity,
                             uint32_t* received);

}  // namespace ptpclass
