// Backend side of the test hooks in platform/fault_injection.h.
#pragma once

namespace ptpclass::platform::posix {

// Each returns true, and counts the request down, when the call should fail.
bool TakeInjectedAcquireFailure();
bool TakeInjectedReleaseFailure();
bool TakeInjectedOpenFailure();

}  // namespace ptpclass::platform::posix
