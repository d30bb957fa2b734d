#include <atomic>

#include "platform/fault_injection.h"
#include "platform/posix/injected_faults.h"

namespace ptpclass::platform {

namespace {

std::atomic<int> pendingAcquireFailures{0};
std::atomic<int> pendingReleaseFailures{0};
std::atomic<int> pendingOpenFailures{0};

bool TakeOne(std::atomic<int>& pending) {
  int left = pending.load();
  while (left > 0) {
    if (pending.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

}  // namespace

void testing::FailLockCalls(int acquireFailures, int releaseFailures, int openFailures) {
  pendingAcquireFailures = acquireFailures;
  pendingReleaseFailures = releaseFailures;
  pendingOpenFailures = openFailures;
}

bool posix::TakeInjectedAcquireFailure() { return TakeOne(pendingAcquireFailures); }
bool posix::TakeInjectedReleaseFailure() { return TakeOne(pendingReleaseFailures); }
bool posix::TakeInjectedOpenFailure() { return TakeOne(pendingOpenFailures); }

}  // namespace ptpclass::platform
