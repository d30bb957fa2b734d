// Reads of one AUINT32 list (storage IDs, object handles), handed over as a
// single ItemRecord.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "frame/library_state.h"
#include "session/operation_scope.h"

namespace ptpclass {

struct IdListRead {
  uint16_t opcode;
  uint32_t tag;
};

// The work after the checks: lock (held by scope), transaction, delivery.
int32_t ReadIdList(LibraryState& state, OperationScope& scope, const IdListRead& read,
                   std::initializer_list<uint32_t> params, CallerCallbacks* callbacks);

}  // namespace ptpclass
