// Camera events routed to the caller, and the parked device lock that an
// event or a closing session gives back.
#include "session/event_adapter.h"

#include "ptpclass/transport.h"
#include "session/device_lock.h"

namespace ptpclass {

int32_t ReleaseParkedLock(EventContext* context) {
  if (context == nullptr) return kEmptyLockHandle;
  std::lock_guard guard(context->parkedMutex);
  platform::NamedLock* parked = context->parkedLock;
  if (parked == nullptr) return kEmptyLockHandle;
  context->parkedLock = nullptr;
  return ReleaseDeviceLock(parked);
}

namespace {

// The context whose caller's function runs on this thread, and whether that
// function closed its session meanwhile. The transport lets a close made from
// within the event function return at once, so the context must outlive it.
thread_local EventContext* runningContext = nullptr;
thread_local bool closedWhileRunning = false;

}  // namespace

void FreeEventContext(EventContext* context) {
  if (context != nullptr && context == runningContext) {
    closedWhileRunning = true;  // EventAdapter frees it when the function returns
    return;
  }
  delete context;
}

int32_t EventAdapter(uint32_t flags, uint32_t value1, uint32_t value2, void* context) {
  auto* events = static_cast<EventContext*>(context);
  if (events == nullptr) return 0;
  EventContext* const outerContext = runningContext;
  const bool outerClosed = closedWhileRunning;
  runningContext = events;
  closedWhileRunning = false;
  // The caller's function runs before the lock is given back.
  const int32_t result = events->eventCallback != nullptr
                             ? events->eventCallback(flags, value1, value2, events->eventUserData)
                             : 0;
  const bool closed = closedWhileRunning;
  runningContext = outerContext;
  closedWhileRunning = outerClosed;
  if (closed) {
    // The close has taken any parked lock over already.
    delete events;
    return result;
  }
  if ((flags & kEventReleasesParkedLock) != 0) ReleaseParkedLock(events);
  return result;
}

}  // namespace ptpclass
