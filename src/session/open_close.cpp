// Opening and closing a camera session: the camera's lock, the session
// record with the limits and model name read at open, and event routing.
#include <cstring>

#include "frame/ptpclass_impl.h"
#include "platform/allocation.h"
#include "session/device_lock.h"
#include "session/event_adapter.h"
#include "session/open_reads.h"
#include "session/operation_scope.h"
#include "session/parked_read.h"
#include "session/session_end.h"
#include "session/session_lease.h"
#include "ptpcore/property_codes.h"

namespace ptpclass {
namespace {

constexpr uint32_t kModelTypeWithoutCapability = 1;
// Count byte and a narrow string of up to 259 bytes with its terminator.
constexpr uint32_t kModelStringValueSize = 261;

// Copies at most kModelNameSize - 1 bytes of a narrow (UTF-8) string, cut
// where a character starts so that no partial character is kept.
void CopyModelName(char* destination, const char* source, size_t sourceCapacity) {
  size_t length = strnlen(source, sourceCapacity);
  if (length > kModelNameSize - 1) {
    length = kModelNameSize - 1;
    while (length > 0 && (static_cast<uint8_t>(source[length]) & 0xC0) == 0x80) --length;
  }
  std::memset(destination, 0, kModelNameSize);
  std::memcpy(destination, source, length);
}

// A camera's transfer limit as the session uses it. 0 would let no data move,
// so the provisional limit stays; a "no limit" answer such as 0xFFFFFFFF is
// held to a block size that is sensible to allocate and zero per transfer.
constexpr uint32_t kLargestTransferLimit = 64u << 20;
uint32_t UsableTransferLimit(uint32_t limit) {
  if (limit == 0) return kProvisionalTransferSize;
  return limit < kLargestTransferLimit ? limit : kLargestTransferLimit;
}

// Frees what a record owns; the record itself is the table's.
void FreeRecordResources(const SessionRecord& record) {
  platform::Free(record.settingsBlock);
  delete record.propTypeCache;
  FreeEventContext(record.eventContext);
}

// What the open has built so far, undone in reverse on failure.
struct OpenProgress {
  platform::NamedLock* lock = nullptr;
  EventContext* context = nullptr;
  GrowArray<uint32_t>* cache = nullptr;
  uint32_t handle = 0;
  bool transportOpen = false;
  bool recorded = false;

  // Each open keeps its own handle on the named lock; closing it never
  // affects another session's handle.
  int32_t Undo(LibraryState& state, uint32_t* out, int32_t error) {
    if (transportOpen) {
      state.companions.fnCloseSession(handle);
      *out = 0;
    }
    if (recorded) {
      SessionRecord record{};
      if (state.sessions->Find(handle, &record) >= 0) {
        state.sessions->RemoveHandle(handle);
        platform::Free(record.settingsBlock);
      }
    }
    delete cache;
    // An operation that found the record may still read the context.
    LetGoOfEventContext(context);
    if (lock != nullptr) {
      ReleaseDeviceLock(lock);
      // Once recorded, an operation may have found the session and wait on
      // the handle: the table closes it after the last such use.
      if (recorded) {
        state.sessions->EndLease(lock);
      } else {
        platform::CloseNamedLock(lock);
      }
    }
    return error;
  }
};

// The record of a session just opened, with the provisional limits.
SessionRecord NewRecord(uint32_t sessionId, const CameraModelEntry& entry, const char* lockName,
                        const OpenProgress& progress) {
  SessionRecord record{};
  record.sessionId = sessionId;
  record.transactionId = 0;
  record.deviceHandle = progress.handle;
  record.modelType = entry.modelType;
  record.lockHandle = progress.lock;
  std::memcpy(record.lockName, lockName, kLockNameSize);
  CopyModelName(record.modelName, entry.name, sizeof entry.name);
  record.maxReadSize = kProvisionalTransferSize;
  record.maxWriteSize = kProvisionalTransferSize;
  record.eventContext = progress.context;
  record.propTypeCache = progress.cache;
  return record;
}

// What the open reads from the camera before the session is settled.
struct OpenReads {
  uint32_t maxReadSize = 0;
  uint32_t maxWriteSize = 0;
  uint32_t capabilityWord = 0;
  uint8_t modelString[kModelStringValueSize + 1] = {};
  uint16_t stopAtOnce = 1;
};

// The reads run with the provisional limits and under the lock the open holds.
int32_t ReadAtOpen(CPTPClassImpl& impl, uint32_t handle, uint32_t modelType, OpenReads* reads) {
  struct Read {
    uint32_t code;
    void* buffer;
    uint32_t size;
  };
  for (const Read& read : {Read{ptpcore::prop::kMaxReadSize, &reads->maxReadSize, 4},
                           Read{ptpcore::prop::kMaxWriteSize, &reads->maxWriteSize, 4},
                           Read{ptpcore::prop::kModelString, reads->modelString, kModelStringValueSize}}) {
    uint32_t size = read.size;
    const int32_t result = impl.ReadDevicePropValue(handle, read.code, read.buffer, &size, 0, 0);
    if (result != kOk) return result;
  }
  if (modelType == kModelTypeWithoutCapability) return kOk;
  uint32_t size = 4;
  const int32_t result =
      impl.ReadDevicePropValue(handle, ptpcore::prop::kCapabilityWord, &reads->capabilityWord, &size, 0, 0);
  if (result != kOk) return result;
  impl.state().sessions->With(
      handle, [&](SessionRecord& stored) { stored.capabilityWord = reads->capabilityWord; });
  return DetectStopAtOnce(impl, handle, reads->capabilityWord, &reads->stopAtOnce);
}

void Settle(SessionRecord& stored, const OpenReads& reads) {
  // An empty string keeps the listed name, whatever its count byte says.
  if (reads.modelString[0] != 0 && reads.modelString[1] != 0) {
    CopyModelName(stored.modelName, reinterpret_cast<const char*>(reads.modelString + 1),
                  kModelStringValueSize - 1);
  }
  stored.maxReadSize = UsableTransferLimit(reads.maxReadSize);
  stored.maxWriteSize = UsableTransferLimit(reads.maxWriteSize);
  stored.stopAtOnce = reads.stopAtOnce;
}

}  // namespace

int32_t CPTPClassImpl::OpenSession(const CameraModelEntry* entry, EventCallback eventCallback,
                                   uintptr_t eventUserData, uint32_t* out, uint32_t) {
  OperationScope scope(
      state_, Slot::kOpenSession,
      {.argumentsValid = entry != nullptr && eventCallback != nullptr && out != nullptr});
  if (scope.status() != kOk) return scope.status();
  SessionTable& sessions = *state_.sessions;

  char lockName[kLockNameSize] = {};
  BuildLockName(*entry, lockName);
  OpenProgress progress;
  if (AcquireDeviceLock(&progress.lock, lockName) != 0) {
    platform::CloseNamedLock(progress.lock);
    return kLockOrData;
  }
  progress.context = platform::NewObject<EventContext>(eventCallback, eventUserData, nullptr);
  if (progress.context == nullptr) return progress.Undo(state_, out, kNoMemory);

  uint32_t handle = 0;
  const int32_t opened =
      state_.companions.fnOpenSession(entry, EventAdapter, progress.context, &handle);
  if (opened != kOk) return progress.Undo(state_, out, opened);
  progress.transportOpen = true;
  progress.handle = handle;
  *out = handle;

  // The id is used up even when the record cannot be made.
  const uint32_t sessionId = state_.sessionCounter.fetch_add(1, std::memory_order_relaxed) + 1;
  progress.cache = platform::NewObject<GrowArray<uint32_t>>();
  if (progress.cache == nullptr) return progress.Undo(state_, out, kNoMemory);
  if (!sessions.Append(NewRecord(sessionId, *entry, lockName, progress))) {
    return progress.Undo(state_, out, kNoMemory);
  }
  progress.recorded = true;

  // The record is findable now.
  OpenReads reads;
  const int32_t read = ReadAtOpen(*this, handle, entry->modelType, &reads);
  if (read != kOk) return progress.Undo(state_, out, read);
  sessions.With(handle, [&](SessionRecord& stored) { Settle(stored, reads); });
  // The session stays open even if the lock cannot be given back.
  const int32_t released = ReleaseDeviceLock(progress.lock);
  sessions.EndLease(progress.lock);
  return released == 0 ? kOk : kLockOrData;
}

void DropSession(LibraryState& state, uint32_t device) {
  // Every session opened its own handle on the lock, shared name or not; the
  // lease's end closes it.
  SessionLease lease;
  if (!lease.Take(*state.sessions, device)) return;
  state.sessions->RemoveHandle(device);
  FreeRecordResources(lease.record());
}

int32_t CPTPClassImpl::CloseSession(uint32_t device) {
  OperationScope scope(state_, Slot::kCloseSession,
                       {.device = device, .argumentsValid = device != 0});
  if (scope.status() != kOk) return scope.status();
  SessionTable& sessions = *state_.sessions;
  SessionLease& lease = scope.lease();
  SessionRecord& record = lease.record();

  // A chunked read that still holds the lock would make the close wait
  // forever. The close takes that lock over instead and ends the camera's
  // sequence with its closing request, so no other user gets between them.
  MarkClosing(record.eventContext, true);
  const ParkedRead parked = TakeParkedRead(record.eventContext);
  platform::NamedLock* held = parked.lock;
  if (held != nullptr) {
    EndParkedRead(state_, device, parked.object, parked.nextOffset);
  } else {
    if (const int32_t locked = lease.LockToClose(); locked != kOk) {
      // 96: another close has ended the session and freed its context.
      if (locked == kLockOrData) MarkClosing(record.eventContext, false);
      return locked;
    }
    held = record.lockHandle;
  }
  const int32_t closed = state_.companions.fnCloseSession(device);
  if (closed != kOk) {
    MarkClosing(record.eventContext, false);
    return AfterRelease(closed, ReleaseDeviceLock(held));
  }

  // The record as it is now: the settings block may have been read since.
  sessions.Find(device, &record);
  sessions.RemoveHandle(device);
  FreeRecordResources(record);
  // Every session opened its own handle, so it goes whether or not another
  // session shares the lock's name: the lease's end closes it, unless an
  // operation still waits on it.
  return AfterRelease(kOk, ReleaseDeviceLock(held));
}

}  // namespace ptpclass
