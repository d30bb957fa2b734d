// A session's record as an operation found it, together with a use of the
// session's lock handle and of its event context. Both stay for as long as
// the lease lasts, so an operation that waits on the lock while another
// thread closes the session wakes on a live handle and reads a live context.
#pragma once

#include <cstdint>

#include "session/device_lock.h"
#include "session/event_adapter.h"
#include "session/session_record.h"

namespace ptpclass {

class SessionLease {
 public:
  SessionLease() = default;
  SessionLease(const SessionLease&) = delete;
  SessionLease& operator=(const SessionLease&) = delete;
  ~SessionLease() {
    if (table_ == nullptr) return;
    table_->EndLease(leased_);
    LetGoOfEventContext(context_);
  }

  // Finds the session; false when no session holds the handle.
  bool Take(SessionTable& table, uint32_t device) {
    if (table.Lease(device, &record_) < 0) return false;
    table_ = &table;
    leased_ = record_.lockHandle;
    context_ = record_.eventContext;
    return true;
  }

  // Takes the session's lock: 0 when held, 2 when not obtained, 96 when the
  // session was closed while this waited. The lock of a closed session is
  // given back at once, before anything reaches the camera or the session's
  // freed parts.
  int32_t Lock() { return Checked(AcquireSessionLock(record_)); }
  // The same for the close, whose wait an event function may make.
  int32_t LockToClose() {
    return Checked(AcquireDeviceLock(&record_.lockHandle, record_.lockName));
  }

  SessionRecord& record() { return record_; }
  const SessionRecord& record() const { return record_; }

 private:
  int32_t Checked(int32_t acquired) {
    if (acquired != 0) return kLockOrData;
    if (!table_->IsRetired(leased_)) return kOk;
    ReleaseDeviceLock(record_.lockHandle);
    return kBadArgument;
  }

  SessionTable* table_ = nullptr;
  platform::NamedLock* leased_ = nullptr;
  EventContext* context_ = nullptr;  // kept alive until the lease ends
  SessionRecord record_{};
};

}  // namespace ptpclass
