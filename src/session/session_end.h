// How a session ends outside the ordinary close.
#pragma once

#include <cstdint>

#include "frame/library_state.h"

namespace ptpclass {

// Removes a session's record and frees what it owns, without the transport.
void DropSession(LibraryState& state, uint32_t device);
// Sends the closing chunk request of a chunked read a session left open,
// under the lock the read parked (defined with the chunk code).
void EndParkedRead(LibraryState& state, uint32_t device, uint32_t object, uint32_t nextOffset);

}  // namespace ptpclass
