// Runs a slot's prelude and holds what it took for the rest of the
// operation: the session as found, and the lock, given back by Finish or at
// the end of the scope.
#pragma once

#include <cstdint>

#include "frame/library_state.h"
#include "session/prelude.h"
#include "session/session_lease.h"

namespace ptpclass {

// What the caller's side of a prelude says.
struct PreludeCall {
  uint32_t device = 0;
  bool argumentsValid = true;
  bool requireModelData = false;
  bool takeLock = true;
  // The row's record check; null passes.
  bool (*recordCheck)(const SessionRecord& record, const void* context) = nullptr;
  const void* recordContext = nullptr;
};

class OperationScope {
 public:
  OperationScope(LibraryState& state, Slot slot, const PreludeCall& call);
  OperationScope(const OperationScope&) = delete;
  OperationScope& operator=(const OperationScope&) = delete;
  ~OperationScope();

  // 0 when the operation may go on; else what it returns.
  int32_t status() const { return status_; }
  const SessionRecord& record() const { return lease_.record(); }
  uint32_t device() const { return record().deviceHandle; }
  // The lookup, for a body that takes or hands over the lock itself.
  SessionLease& lease() { return lease_; }

  // Takes the session's lock for a body whose row leaves it to the body.
  int32_t Lock();
  // Gives back the lock the prelude or Lock took; a failed release turns 0 into 2.
  int32_t Finish(int32_t result);

 private:
  int32_t RunStep(Step step, const Prelude& prelude, const PreludeCall& call);
  int32_t TakeLock(const Prelude& prelude, const PreludeCall& call);

  LibraryState& state_;
  SessionLease lease_;
  int32_t status_ = 0;
  enum class Held : uint8_t { kNothing, kSessionLock, kEnumerationLock } held_ = Held::kNothing;
};

}  // namespace ptpclass
