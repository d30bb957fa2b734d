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

platform::NamedLock* ClaimParkedLock(EventContext* context) {
  if (context == nullptr) return nullptr;
  std::lock_guard guard(context->parkedMutex);
  platform::NamedLock* parked = context->parkedLock;
  context->parkedLock = nullptr;
  return parked;
}

int32_t EventAdapter(uint32_t flags, uint32_t value1, uint32_t value2, void* context) {
  auto* events = static_cast<EventContext*>(context);
  if (events == nullptr) return 0;
  // The caller's function runs before the lock is given back.
  const int32_t result = events->eventCallback != nullptr
                             ? events->eventCallback(flags, value1, value2, events->eventUserData)
                             : 0;
  if ((flags & kEventReleasesParkedLock) != 0) ReleaseParkedLock(events);
  return result;
}

}  // namespace ptpclass
