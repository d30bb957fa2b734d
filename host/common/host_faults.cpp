// The one counter behind every failure point of the backends.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "fault_point.h"
#include "host/host_faults.h"

namespace host {
namespace detail {

// Starts unread so that the first Fault reaches TakeFault, which reads the environment; once
// disarmed, Fault costs one load.
std::atomic<int> faultState{kUnread};

namespace {

using testing::HostFaultRecord;

// A lock inside atomic_ref would belong to one process and could not guard a record mapped by
// several.
static_assert(std::atomic_ref<int64_t>::is_always_lock_free, "the record is shared across copies");

// This copy's own record, for the in-process hooks and when no file is given.
HostFaultRecord ownRecord{};
std::atomic<HostFaultRecord*> record{&ownRecord};
std::atomic<int64_t> failAt{-1};
std::once_flag environmentRead;

std::atomic_ref<int64_t> Counter(HostFaultRecord* r, int64_t HostFaultRecord::*field) {
  return std::atomic_ref<int64_t>(r->*field);
}

// Calls are numbered from 0: with the plan "3" the fourth call fails, while "count" gives -1,
// which no number matches, so calls are only counted. record and failAt are set before kArmed.
void ReadEnvironment() {
  const char* plan = std::getenv("PTPCLASS_HOST_FAULT");
  if (plan == nullptr || *plan == '\0') {
    faultState.store(kDisarmed);
    return;
  }
  char* end = nullptr;
  const long long nth = std::strcmp(plan, "count") == 0 ? -1 : std::strtoll(plan, &end, 10);
  const char* file = std::getenv("PTPCLASS_HOST_FAULT_FILE");
  if (file != nullptr && *file != '\0') {
    if (void* shared = MapFaultRecord(file, sizeof(HostFaultRecord))) {
      record.store(static_cast<HostFaultRecord*>(shared));
    }
  }
  failAt.store(nth < 0 ? -1 : int64_t(nth));
  faultState.store(kArmed);
}

}  // namespace

const char* HostCallName(HostCall call) {
  static const char* const kNames[] = {"open", "create", "read", "write", "sync", "stat",
                                       "truncate", "lock", "list", "rename", "remove", "mkdir",
                                       "set attributes", "connect", "listen", "accept", "send",
                                       "recv", "wait", "pipe", "spawn"};
  // Catches a missing name but not a swapped one: the names must stand in the order of HostCall.
  static_assert(sizeof kNames / sizeof kNames[0] == size_t(HostCall::kCount));
  return size_t(call) < size_t(HostCall::kCount) ? kNames[size_t(call)] : "?";
}

bool TakeFault(HostCall call) {
  std::call_once(environmentRead, ReadEnvironment);
  if (faultState.load(std::memory_order_relaxed) != kArmed) return false;
  HostFaultRecord* r = record.load(std::memory_order_relaxed);
  // fetch_add gives each caller its own number, also across processes that share the record, so
  // one plan fails a single call.
  const int64_t number = Counter(r, &HostFaultRecord::calls).fetch_add(1);
  if (number != failAt.load(std::memory_order_relaxed)) return false;
  std::strncpy(r->failedCall, HostCallName(call), sizeof r->failedCall - 1);
  // Set after the name, so that FailedHostCall finds failedCall written once it sees failed.
  Counter(r, &HostFaultRecord::failed).store(1);
  // Comes last so that nothing here changes the system error before the caller returns.
  SetInjectedError(call);
  return true;
}

}  // namespace detail

namespace testing {

void FailHostCall(int64_t nth) {
  // Spends the flag with nothing done, so that a later TakeFault cannot put the environment's plan
  // over this one.
  std::call_once(detail::environmentRead, [] {});
  detail::ownRecord = HostFaultRecord{};
  detail::record.store(&detail::ownRecord);
  detail::failAt.store(nth < 0 ? -1 : nth);
  detail::faultState.store(detail::kArmed);
}

int64_t HostCallsCounted() {
  return detail::Counter(detail::record.load(), &HostFaultRecord::calls).load();
}

std::string FailedHostCall() {
  HostFaultRecord* r = detail::record.load();
  return detail::Counter(r, &HostFaultRecord::failed).load() ? std::string(r->failedCall) : "";
}

void ClearHostFaults() {
  std::call_once(detail::environmentRead, [] {});
  // The record is left alone, so the count and the failed call can still be read afterwards.
  detail::faultState.store(detail::kDisarmed);
  detail::failAt.store(-1);
}

}  // namespace testing
}  // namespace host
