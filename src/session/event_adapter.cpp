// Camera events routed to the caller, and the parked device lock that an
// event or a closing session gives back.
#include "session/event_adapter.h"

#include <thread>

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

void MarkClosing(EventContext* context, bool closing) {
  if (context == nullptr) return;
  std::lock_guard guard(context->parkedMutex);
  context->closing = closing;
}

int32_t AcquireSessionLock(SessionRecord& record) {
  if (EventContext* context = record.eventContext; context != nullptr) {
    std::lock_guard guard(context->parkedMutex);
    if (context->closing && context->runningDepth > 0 &&
        context->runningOn == std::this_thread::get_id()) {
      return -1;
    }
  }
  return AcquireDeviceLock(&record.lockHandle, record.lockName);
}

void FreeEventContext(EventContext* context) {
  if (context == nullptr) return;
  {
    std::lock_guard guard(context->parkedMutex);
    if (context->runningDepth > 0 && context->runningOn == std::this_thread::get_id()) {
      context->closedWhileRunning = true;  // EventAdapter lets go when the function returns
      return;
    }
  }
  LetGoOfEventContext(context);
}

int32_t PTPCLASS_STDCALL EventAdapter(uint32_t flags, uint32_t value1, uint32_t value2,
                                      void* context) {
  auto* events = static_cast<EventContext*>(context);
  if (events == nullptr) return 0;
  {
    std::lock_guard guard(events->parkedMutex);
    if (events->runningDepth++ == 0) events->runningOn = std::this_thread::get_id();
  }
  // The caller's function runs before the lock is given back.
  const int32_t result = events->eventCallback != nullptr
                             ? events->eventCallback(flags, value1, value2, events->eventUserData)
                             : 0;
  bool closed;
  {
    std::lock_guard guard(events->parkedMutex);
    closed = --events->runningDepth == 0 && events->closedWhileRunning;
  }
  if (closed) {
    // The close has taken any parked lock over already.
    LetGoOfEventContext(events);
    return result;
  }
  if ((flags & kEventReleasesParkedLock) != 0) ReleaseParkedLock(events);
  return result;
}

}  // namespace ptpclass
