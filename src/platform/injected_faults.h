// Every backend's side of the test hooks in platform/fault_injection.h.
#pragma once

namespace ptpclass::platform::detail {

// Each returns true when the call should fail: a FailLockCalls request
// (counted down), else the fault hook's answer.
bool TakeInjectedAcquireFailure();
bool TakeInjectedReleaseFailure();
bool TakeInjectedOpenFailure();

}  // namespace ptpclass::platform::detail
