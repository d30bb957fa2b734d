// The failure points of the backends: each system call that can fail asks
// Fault first, naming the call; on true it returns as that call fails, the
// system error already set to what such a call reports.
#pragma once

#include <atomic>
#include <cstdint>

namespace host::detail {

enum class HostCall : uint8_t {
  kOpen,        // a file or folder opened
  kCreate,      // a new file
  kRead,
  kWrite,
  kSync,
  kStat,
  kTruncate,
  kLock,        // flock and its kin
  kList,        // a folder's entries
  kRename,      // rename or link
  kRemove,      // a file or an empty folder
  kMakeFolder,
  kSetAttributes,  // modes and times
  kConnect,
  kListen,
  kAccept,
  kSend,
  kRecv,
  kWait,        // poll
  kPipe,
  kSpawn,
  kCount
};

const char* HostCallName(HostCall call);

// Backend: sets the system error a failing call of that kind reports.
void SetInjectedError(HostCall call);
// Backend: the shared record mapped from a file, or null where the host
// cannot map one (then each copy counts on its own).
void* MapFaultRecord(const char* path, size_t size);

enum FaultState : int { kUnread, kDisarmed, kArmed };
extern std::atomic<int> faultState;
bool TakeFault(HostCall call);

inline bool Fault(HostCall call) {
  return faultState.load(std::memory_order_relaxed) != kDisarmed && TakeFault(call);
}

}  // namespace host::detail
