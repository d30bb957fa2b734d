// Routing of the transport's camera events to the caller, and the parked
// lock that a chunked read leaves between its calls.
#pragma once

#include <cstdint>

#include "session/session_record.h"

namespace ptpclass {

// The event function handed to the transport (a TransportEventFn); context is
// the session's EventContext. Calls the caller's event function, then, for an
// event with kEventReleasesParkedLock, releases a parked lock.
int32_t PTPCLASS_STDCALL EventAdapter(uint32_t flags, uint32_t value1, uint32_t value2,
                                      void* context);

// Releases and empties the context's parked lock under its parkedMutex, so an
// event, the last chunk and a close never release it twice. 0 when it was
// released, kEmptyLockHandle when nothing was parked, -1 when the release
// failed (the lock is forgotten either way).
int32_t ReleaseParkedLock(EventContext* context);

// Marks the session as closing (or no longer, when its close failed).
void MarkClosing(EventContext* context, bool closing);

// The session's lock for an operation: 0 held, -1 not. Called from within the
// session's own event function while another thread closes that session, it
// refuses at once: the close holds the lock and waits for the function.
int32_t AcquireSessionLock(SessionRecord& record);

// The closed session lets go of its context, which goes with its last user.
// When the session was closed from within its own event function, EventAdapter
// lets go once that function returns.
void FreeEventContext(EventContext* context);

}  // namespace ptpclass
