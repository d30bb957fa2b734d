// The library's named locks: its names mapped onto the host's lock objects,
// with the test hooks' injected failures in front of every call.
#include "host/named_lock.h"
#include "platform/fault_injection.h"
#include "platform/injected_faults.h"
#include "platform/lock_objects.h"
#include "platform/platform.h"
#include "platform/unloading.h"

namespace ptpclass::platform {

NamedLock* OpenNamedLock(const char* name) {
  if (name == nullptr || detail::TakeInjectedOpenFailure()) return nullptr;
  host::SystemLockObjects objects;
  if (!LockObjectsFor(name, &objects)) return nullptr;
  return host::OpenSystemLock(objects);
}

int AcquireNamedLock(NamedLock* lock) {
  if (lock == nullptr || detail::TakeInjectedAcquireFailure()) return -1;
  // While the library is detached, teardown runs under the loader lock where
  // no thread can start; it also releases on the thread that acquired.
  return host::AcquireSystemLock(lock, Unloading());
}

int AcquireNamedLockForCall(NamedLock* lock) {
  if (lock == nullptr || detail::TakeInjectedAcquireFailure()) return -1;
  return host::AcquireSystemLock(lock, true);
}

int HandOverNamedLock(NamedLock* lock) { return host::HandOverSystemLock(lock); }

int ReleaseNamedLock(NamedLock* lock) {
  // A handle that does not hold the lock fails without using up an injected failure.
  if (lock == nullptr || !host::HoldsSystemLock(lock)) return -1;
  if (detail::TakeInjectedReleaseFailure()) return -1;
  return host::ReleaseSystemLock(lock);
}

void CloseNamedLock(NamedLock* lock) { host::CloseSystemLock(lock); }

bool testing::NamedLockIsFree(const char* name) {
  host::SystemLockObjects objects;
  return LockObjectsFor(name, &objects) && host::SystemLockIsFree(objects);
}

}  // namespace ptpclass::platform
