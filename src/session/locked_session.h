// Finds a session and holds its device lock for the scope of an operation.
#pragma once

#include <cstdint>

#include "frame/ptpclass_impl.h"
#include "session/device_lock.h"
#include "session/event_adapter.h"

namespace ptpclass {

class LockedSession {
 public:
  // Looks the handle up (no table: 3, no session: 96) and takes its lock (2).
  // Arguments and function pointers are the operation's to check before.
  LockedSession(CPTPClassImpl& impl, uint32_t device) {
    if (impl.sessions == nullptr) {
      status_ = 3;
      return;
    }
    if (impl.sessions->Find(device, &record_) < 0) {
      status_ = 96;
      return;
    }
    if (AcquireSessionLock(record_) != 0) {
      status_ = 2;
      return;
    }
    held_ = true;
  }
  LockedSession(const LockedSession&) = delete;
  LockedSession& operator=(const LockedSession&) = delete;
  ~LockedSession() {
    if (held_) ReleaseDeviceLock(record_.lockHandle);
  }

  // 0 when the session was found and its lock is held.
  int32_t status() const { return status_; }
  const SessionRecord& record() const { return record_; }
  uint32_t device() const { return record_.deviceHandle; }

  // Releases the lock; a failed release turns 0 into 2.
  int32_t Finish(int32_t result) {
    if (!held_) return result;
    held_ = false;
    return AfterRelease(result, ReleaseDeviceLock(record_.lockHandle));
  }
  // Leaves the lock held past the scope (a parked chunked read).
  void Keep() { held_ = false; }

 private:
  SessionRecord record_{};
  int32_t status_ = 0;
  bool held_ = false;
};

}  // namespace ptpclass
