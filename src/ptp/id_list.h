// Reads of one AUINT32 list (storage IDs, object handles), handed over as a
// single ItemRecord.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "frame/ptpclass_impl.h"
#include "session/locked_session.h"

namespace ptpclass {

struct IdListRead {
  uint16_t opcode;
  uint32_t tag;
};

// The work after the checks: lock (held by scope), transaction, delivery.
int32_t ReadIdList(CPTPClassImpl& impl, LockedSession& scope, const IdListRead& read,
                   std::initializer_list<uint32_t> params, CallerCallbacks* callbacks);

}  // namespace ptpclass
