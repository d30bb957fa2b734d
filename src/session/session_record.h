// One open camera session and the table that holds them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "ptpclass/records.h"
#include "session/grow_array.h"

namespace ptpclass {

inline constexpr uint32_t kLockNameSize = 260;
inline constexpr uint32_t kModelNameSize = 32;
inline constexpr uint32_t kProvisionalTransferSize = 3072;

// Routes the transport's events to the caller; handed to the transport as the
// opaque context of its event function.
struct EventContext {
  EventCallback eventCallback;
  uintptr_t eventUserData;
  // Held while a chunked read keeps the device lock between calls. Written by
  // the caller's thread, taken by the transport's event thread.
  platform::NamedLock* parkedLock;
  std::mutex parkedMutex;
  // The parked read's object and next offset, for a close that ends it.
  uint32_t parkedObject;
  uint32_t parkedOffset;
  // The caller's event function may close its own session. The context then
  // lives until that function returns; these say whether one runs, and where.
  // (Per context rather than thread_local: the library may be unloaded.)
  int runningDepth;
  std::thread::id runningOn;
  bool closedWhileRunning;
  // Set while CloseSession runs: the transport's close waits for a running
  // event function, so that function must not wait on the lock the close holds.
  bool closing;
  // Who still uses the context: the session (until its close or failed open
  // lets go), each operation that found the session (its lease) and a
  // running event function. An operation or close that waits for the lock
  // reads the context before it holds the lock, while another thread's close
  // or failed open may let go of the session; the last user frees it.
  std::atomic<int32_t> users{1};
};

// One more user of the context (null is fine).
inline void ShareEventContext(EventContext* context) {
  if (context != nullptr) context->users.fetch_add(1, std::memory_order_relaxed);
}
// One user fewer; the last one frees the context.
inline void LetGoOfEventContext(EventContext* context) {
  if (context != nullptr && context->users.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete context;
  }
}

struct SessionRecord {
  uint32_t sessionId;
  uint32_t transactionId;
  uint32_t deviceHandle;
  uint32_t modelType;
  platform::NamedLock* lockHandle;
  char lockName[kLockNameSize];
  char modelName[kModelNameSize];
  uint32_t maxReadSize;
  uint32_t maxWriteSize;
  uint32_t capabilityWord;
  uint32_t settingsBlockSize;
  uint8_t* settingsBlock;
  uint16_t stopAtOnce;
  GrowArray<uint32_t>* propTypeCache;
  EventContext* eventContext;
};

// The records of this process's sessions, in order of opening. The mutex
// guards the table's structure within the process: lookups hand out copies,
// and every change to a record goes through the table.
//
// A copy carries the session's lock handle, on which an operation may wait
// while another thread closes the session. The table therefore counts the
// operations that use each handle: removing a record only retires its
// handle, and the last use of a retired handle closes it.
class SessionTable {
 public:
  // Index of the first record with that handle, its copy in *copy; -1 if none.
  int32_t Find(uint32_t deviceHandle, SessionRecord* copy) const;
  // Find that also counts a use of the record's lock handle, which stays open
  // until the matching EndLease, and of its event context, which lives until
  // the matching LetGoOfEventContext.
  int32_t Lease(uint32_t deviceHandle, SessionRecord* copy);
  // Ends one use; the last use of a retired handle closes it.
  void EndLease(platform::NamedLock* lockHandle);
  // Whether the record that owned the handle has been removed.
  bool IsRetired(const platform::NamedLock* lockHandle) const;
  // Adds 1 to the record's transaction id, skipping 0 after wrap-around.
  int32_t AdvanceTransactionId(int32_t index);
  // Appends the record with one use of its lock handle: the opener's, which
  // it ends with EndLease.
  bool Append(const SessionRecord& record);
  // Writes the record back, when it still holds that handle.
  bool Update(const SessionRecord& record);
  // Removes the record and retires its lock handle.
  void RemoveHandle(uint32_t deviceHandle);
  // Handle of the first record, 0 when empty.
  uint32_t FirstHandle() const;
  int32_t count() const;
  // Runs fn(record) on the record with that handle under the table's mutex.
  template <typename Fn>
  bool With(uint32_t deviceHandle, Fn&& fn) {
    std::lock_guard guard(mutex_);
    for (int32_t i = 0; i < records_.count(); ++i) {
      if (records_[i].deviceHandle == deviceHandle) {
        fn(records_[i]);
        return true;
      }
    }
    return false;
  }

 private:
  struct LockUse {
    platform::NamedLock* handle;
    int32_t users;
    bool retired;
  };
  int32_t FindUse(const platform::NamedLock* handle) const;

  mutable std::mutex mutex_;
  GrowArray<SessionRecord> records_;
  GrowArray<LockUse> lockUses_;
};

}  // namespace ptpclass
