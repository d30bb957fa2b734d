// The test hooks, shared by every backend.
#include <atomic>

#include "platform/allocation.h"
#include "platform/fault_injection.h"
#include "platform/injected_faults.h"

namespace ptpclass::platform {

std::atomic<bool> detail::allocationHookArmed{false};

namespace {

std::atomic<int> pendingAcquireFailures{0};
std::atomic<int> pendingReleaseFailures{0};
std::atomic<int> pendingOpenFailures{0};
std::atomic<testing::FaultHook> installedHook{nullptr};

// FailAllocation's own hook.
std::atomic<int> allocationsCounted{0};
std::atomic<int> failingAllocation{-1};

bool TakeOne(std::atomic<int>& pending) {
  int left = pending.load();
  while (left > 0) {
    if (pending.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

bool AskHook(testing::FaultSite site) {
  const testing::FaultHook hook = installedHook.load(std::memory_order_relaxed);
  return hook != nullptr && hook(site);
}

bool FailNumberedAllocation(testing::FaultSite site) {
  if (site != testing::FaultSite::kAllocation) return false;
  return allocationsCounted.fetch_add(1) == failingAllocation.load();
}

}  // namespace

void testing::FailLockCalls(int acquireFailures, int releaseFailures, int openFailures) {
  pendingAcquireFailures = acquireFailures;
  pendingReleaseFailures = releaseFailures;
  pendingOpenFailures = openFailures;
}

void testing::SetFaultHook(FaultHook hook) {
  installedHook = hook;
  detail::allocationHookArmed = hook != nullptr;
}

void testing::FailAllocation(int nth) {
  allocationsCounted = 0;
  failingAllocation = nth < 0 ? -1 : nth;
  SetFaultHook(FailNumberedAllocation);
}

int testing::AllocationsCounted() { return allocationsCounted.load(); }

void testing::ClearFaults() {
  SetFaultHook(nullptr);
  FailLockCalls(0, 0, 0);
}

bool detail::AllocationRefusedByHook() { return AskHook(testing::FaultSite::kAllocation); }

bool detail::TakeInjectedAcquireFailure() {
  return TakeOne(pendingAcquireFailures) || AskHook(testing::FaultSite::kLockAcquire);
}
bool detail::TakeInjectedReleaseFailure() {
  return TakeOne(pendingReleaseFailures) || AskHook(testing::FaultSite::kLockRelease);
}
bool detail::TakeInjectedOpenFailure() {
  return TakeOne(pendingOpenFailures) || AskHook(testing::FaultSite::kLockOpen);
}

}  // namespace ptpclass::platform
