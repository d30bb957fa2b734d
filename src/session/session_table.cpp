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

int32_t SessionTable::AdvanceTransactionId(int32_t index) {
  std::lock_guard guard(mutex_);
  if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(records_.count())) return -1;
  uint32_t& id = records_[index].transactionId;
  id = id + 1 == 0 ? 1 : id + 1;
  return 0;
}

bool SessionTable::Append(const SessionRecord& record) {
  std::lock_guard guard(mutex_);
  return records_.Append(record);
}

bool SessionTable::Update(const SessionRecord& record) {
  return With(record.deviceHandle, [&](SessionRecord& stored) { stored = record; });
}

void SessionTable::RemoveHandle(uint32_t deviceHandle) {
  std::lock_guard guard(mutex_);
  for (int32_t i = 0; i < records_.count(); ++i) {
    if (records_[i].deviceHandle == deviceHandle) {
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
