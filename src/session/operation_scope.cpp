#include "session/operation_scope.h"

#include <mutex>

#include "session/device_lock.h"
#include "session/session_record.h"

namespace ptpclass {

OperationScope::OperationScope(LibraryState& state, Slot slot, const PreludeCall& call)
    : state_(state) {
  const Prelude& prelude = PreludeOf(slot);
  for (Step step : prelude.steps) {
    if (step == Step::kDone) break;
    status_ = RunStep(step, prelude, call);
    if (status_ != kOk) return;
  }
  status_ = TakeLock(prelude, call);
}

OperationScope::~OperationScope() { Finish(kOk); }

int32_t OperationScope::RunStep(Step step, const Prelude& prelude, const PreludeCall& call) {
  switch (step) {
    case Step::kArguments:
      return call.argumentsValid ? kOk : kBadArgument;
    case Step::kFunctions:
      return CompanionsLoaded(state_.companions, prelude.functions) ? kOk : kNotLoaded;
    case Step::kModelDataFunction:
      return !call.requireModelData ||
                     CompanionsLoaded(state_.companions, prelude.modelDataFunction)
                 ? kOk
                 : kNotLoaded;
    case Step::kTable:
      return state_.sessions != nullptr ? kOk : prelude.noTable;
    case Step::kSession:
      // Without the lock such a forward looks nothing up: the handle goes
      // through as given.
      if (prelude.lock == LockRule::kWhenAsked && !call.takeLock) return kOk;
      if (state_.sessions == nullptr) return prelude.noTable;
      return lease_.Take(*state_.sessions, call.device) ? kOk : kBadArgument;
    case Step::kRecordCheck:
      return call.recordCheck == nullptr || call.recordCheck(lease_.record(), call.recordContext)
                 ? kOk
                 : kBadArgument;
    case Step::kDone:
      break;
  }
  return kOk;
}

int32_t OperationScope::TakeLock(const Prelude& prelude, const PreludeCall& call) {
  switch (prelude.lock) {
    case LockRule::kWhenAsked:
    case LockRule::kWhenAskedOnly:
      if (!call.takeLock) return kOk;
      [[fallthrough]];
    case LockRule::kSession:
      return Lock();
    case LockRule::kEnumeration: {
      platform::NamedLock* lock = nullptr;
      {
        std::lock_guard guard(state_.enumLockOpening);
        if (state_.enumLock == nullptr) state_.enumLock = platform::OpenNamedLock(kEnumerationLockName);
        lock = state_.enumLock;
      }
      if (lock == nullptr || AcquireDeviceLock(&lock, kEnumerationLockName) != 0) return kLockOrData;
      held_ = Held::kEnumerationLock;
      return kOk;
    }
    case LockRule::kNone:
    case LockRule::kBodyDecides:
      break;
  }
  return kOk;
}

int32_t OperationScope::Lock() {
  const int32_t locked = lease_.Lock();
  if (locked == kOk) held_ = Held::kSessionLock;
  return locked;
}

int32_t OperationScope::Finish(int32_t result) {
  const Held held = held_;
  held_ = Held::kNothing;
  switch (held) {
    case Held::kSessionLock:
      return AfterRelease(result, ReleaseDeviceLock(lease_.record().lockHandle));
    case Held::kEnumerationLock:
      return AfterRelease(result, ReleaseDeviceLock(state_.enumLock));
    case Held::kNothing:
      break;
  }
  return result;
}

}  // namespace ptpclass
