// Finds a session and holds its device lock for the scope of an operation.
#pragma once

#include <cstdint>

#include "frame/ptpclass_impl.h"
#include "session/device_lock.h"
#include "session/event_adapter.h"
#include "session/session_lease.h"

namespace ptpclass {

class LockedSession {
 public:
  // Looks the handle up (no table: 3, no session: 96) and takes its lock (2;
  // 96 when the session closed while this waited). Arguments and function
  // pointers are the operation's to check before.
  LockedSession(CPTPClassImpl& impl, uint32_t device) {
    if (impl.sessions == nullptr) {
      status_ = 3;
      return;
    }
    if (!lease_.Take(*impl.sessions, device)) {
      status_ = 96;
      return;
    }
    status_ = lease_.Lock();
    held_ = status_ == 0;
  }
  LockedSession(const LockedSession&) = delete;
  LockedSession& operator=(const LockedSession&) = delete;
  ~LockedSession() {
    if (held_) ReleaseDeviceLock(record().lockHandle);
  }

  // 0 when the session was found and its lock is held.
  int32_t status() const { return status_; }
  const SessionRecord& record() const { return lease_.record(); }
  uint32_t device() const { return record().deviceHandle; }

  // Releases the lock; a failed release turns 0 into 2.
  int32_t Finish(int32_t result) {
    if (!held_) return result;
    held_ = false;
    return AfterRelease(result, ReleaseDeviceLock(record().lockHandle));
  }
  // Leaves the lock held past the scope (a parked chunked read).
  void Keep() { held_ = false; }

 private:
  SessionLease lease_;
  int32_t status_ = 0;
  bool held_ = false;
};

}  // namespace ptpclass
