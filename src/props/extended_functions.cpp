// The transport's nine extended functions, forwarded unchanged. One body
// serves them all; each method only names its slot and its function, and the
// slot's prelude says whether it locks.
#include "props/property_access.h"
#include "session/operation_scope.h"

namespace ptpclass {
namespace {

// The device goes first and the remaining arguments follow in the order given, so each method
// below must list them in the order its transport function takes them. The function pointer is
// copied in before the scope opens, but is called only once the scope has accepted the operation.
template <typename Fn, typename... Args>
int32_t Forward(LibraryState& state, Slot slot, Fn function, int32_t takeLock, uint32_t device,
                Args... args) {
  // Only the exact value 1 requests the lock; 2 counts as no request. argumentsValid keeps its
  // default, so pointer arguments reach the transport as the caller gave them.
  OperationScope scope(state, slot, {.device = device, .takeLock = takeLock == 1});
  if (scope.status() != kOk) return scope.status();
  // The call completes while the scope is still open, and its result goes through Finish like that
  // of other device operations.
  return scope.Finish(function(device, args...));
}

}  // namespace

// bufferSize is the caller's business: the transport knows each setting's size.
int32_t CPTPClassImpl::ReadSetting(uint32_t device, uint32_t settingId, void* buffer,
                                   uint32_t /*bufferSize*/, int32_t takeLock) {
  // The caller chooses the locking here, so takeLock is passed on instead of a constant.
  return Forward(state_, Slot::kReadSetting, state_.companions.fnReadSetting, takeLock, device,
                 settingId, buffer);
}

int32_t CPTPClassImpl::WriteSetting(uint32_t device, uint32_t settingId, const void* buffer,
                                    uint32_t /*bufferSize*/) {
  // The 0 makes no lock request of its own, which leaves locking to the slot.
  return Forward(state_, Slot::kWriteSetting, state_.companions.fnWriteSetting, 0, device,
                 settingId, buffer);
}

int32_t CPTPClassImpl::ReleaseControlEx(uint32_t device, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                                        uintptr_t a5, uintptr_t a6) {
  // The five values travel as pointer-sized integers and are not interpreted here.
  return Forward(state_, Slot::kReleaseControlEx, state_.companions.fnReleaseControlEx, 0, device,
                 a2, a3, a4, a5, a6);
}

int32_t CPTPClassImpl::ReleaseControlGetReleasedData(uint32_t device, uintptr_t a2, uintptr_t a3,
                                                     uintptr_t a4) {
  return Forward(state_, Slot::kReleaseControlGetReleasedData,
                 state_.companions.fnReleaseControlGetReleasedData, 0, device, a2, a3, a4);
}

int32_t CPTPClassImpl::ReleaseControlGetViewFinderData(uint32_t device, uintptr_t a2) {
  return Forward(state_, Slot::kReleaseControlGetViewFinderData,
                 state_.companions.fnReleaseControlGetViewFinderData, 0, device, a2);
}

int32_t CPTPClassImpl::GetFunctionMapNum(uint32_t device, uint32_t* count, int32_t takeLock) {
  // Like ReadSetting, this passes the caller's takeLock through; count is written by the
  // transport, not by this method.
  return Forward(state_, Slot::kGetFunctionMapNum, state_.companions.fnGetFunctionMapNum, takeLock,
                 device, count);
}

int32_t CPTPClassImpl::PutFile(uint32_t device, uintptr_t a2, uintptr_t a3) {
  return Forward(state_, Slot::kPutFile, state_.companions.fnPutFile, 0, device, a2, a3);
}

int32_t CPTPClassImpl::PutFileEx(uint32_t device, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                                 uintptr_t a5) {
  // Slot and function must change together: the slot selects the checks made beforehand, the
  // pointer what then runs.
  return Forward(state_, Slot::kPutFileEx, state_.companions.fnPutFileEx, 0, device, a2, a3, a4,
                 a5);
}

int32_t CPTPClassImpl::CreateDir(uint32_t device, uintptr_t a2) {
  return Forward(state_, Slot::kCreateDir, state_.companions.fnCreateDir, 0, device, a2);
}

}  // namespace ptpclass
