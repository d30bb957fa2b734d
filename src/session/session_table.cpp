// The session table: lookups hand out copies; every change goes through here.

#include "session/session_record.h"

namespace ptpclass {

int32_t SessionTable::Find(uint32_t deviceHandle, SessionRecord* copy) const {
  std::lock_guard guard(mutex_);
  for (int32_t i = 0; i < records_.count(); ++i) {
    if (records_[i].deviceHandle == deviceHandle) {
      if (copy != nullptr) *copy = records_[i];
      return i;
    }
  }
  return -1;
}

int32_t SessionTable::FindUse(const platform::NamedLock* handle) const {
  if (handle == nullptr) return -1;
  for (int32_t i = 0; i < lockUses_.count(); ++i) {
    if (lockUses_[i].handle == handle) return i;
  }
  return -1;
}

int32_t SessionTable::Lease(uint32_t deviceHandle, SessionRecord* copy) {
  std::lock_guard guard(mutex_);
  for (int32_t i = 0; i < records_.count(); ++i) {
    if (records_[i].deviceHandle == deviceHandle) {
      if (const int32_t use = FindUse(records_[i].lockHandle); use >= 0) ++lockUses_[use].users;
      // Under the mutex: the session lets go of its context only after the
      // record is out of the table.
      ShareEventContext(records_[i].eventContext);
      *copy = records_[i];
      return i;
    }
  }
  return -1;
}

void SessionTable::EndLease(platform::NamedLock* lockHandle) {
  {
    std::lock_guard guard(mutex_);
    const int32_t use = FindUse(lockHandle);
    if (use < 0) return;
    LockUse& entry = lockUses_[use];
    if (entry.users > 0) --entry.users;
    if (entry.users > 0 || !entry.retired) return;
    lockUses_.Remove(use);
  }
  platform::CloseNamedLock(lockHandle);
}

bool SessionTable::IsRetired(const platform::NamedLock* lockHandle) const {
  std::lock_guard guard(mutex_);
  const int32_t use = FindUse(lockHandle);
  return use >= 0 && lockUses_[use].retired;
}

int32_t SessionTable::AdvanceTransactionId(int32_t index) {
  std::lock_guard guard(mutex_);
  if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(records_.count())) return -1;
  uint32_t& id = records_[index].transactionId;
  id = id + 1 == 0 ? 1 : id + 1;
  return 0;
}

bool SessionTable::Append(const SessionRecord& record) {
  std::lock_guard guard(mutex_);
  int32_t use = FindUse(record.lockHandle);
  if (use >= 0) {
    // A live handle has an address of its own, so an entry found here is
    // left from a handle that was closed outside the table.
    lockUses_[use] = {record.lockHandle, 1, false};
  } else if (record.lockHandle != nullptr) {
    if (!lockUses_.Append({record.lockHandle, 1, false})) return false;
    use = lockUses_.count() - 1;
  }
  if (records_.Append(record)) return true;
  if (use >= 0) lockUses_.Remove(use);
  return false;
}

bool SessionTable::Update(const SessionRecord& record) {
  return With(record.deviceHandle, [&](SessionRecord& stored) { stored = record; });
}

void SessionTable::RemoveHandle(uint32_t deviceHandle) {
  std::lock_guard guard(mutex_);
  for (int32_t i = 0; i < records_.count(); ++i) {
    if (records_[i].deviceHandle == deviceHandle) {
      if (const int32_t use = FindUse(records_[i].lockHandle); use >= 0) {
        lockUses_[use].retired = true;
      }
      records_.Remove(i);
      return;
    }
  }
}

uint32_t SessionTable::FirstHandle() const {
  std::lock_guard guard(mutex_);
  return records_.count() > 0 ? records_[0].deviceHandle : 0;
}

int32_t SessionTable::count() const {
  std::lock_guard guard(mutex_);
  return records_.count();
}

}  // namespace ptpclass
