// The transport's nine extended functions, forwarded unchanged. One body
// serves them all; each method only names its function and its lock rule.
#include "props/property_access.h"
#include "session/locked_session.h"

namespace ptpclass {
namespace {

enum class LockRule { kAlways, kWhenAsked };

// Checks the function first, then (when locking) the session and its lock.
// Without the lock no session is looked up: the handle goes through as given.
template <typename Fn, typename... Args>
int32_t Forward(CPTPClassImpl& impl, Fn function, LockRule rule, int32_t takeLock,
                uint32_t device, Args... args) {
  if (function == nullptr) return kNotLoaded;
  const bool locks = rule == LockRule::kAlways || takeLock == 1;
  if (!locks) return function(device, args...);
  LockedSession scope(impl, device);
  if (scope.status() != kOk) return scope.status();
  return scope.Finish(function(device, args...));
}

}  // namespace

// bufferSize is the caller's business: the transport knows each setting's size.
int32_t CPTPClassImpl::ReadSetting(uint32_t device, uint32_t settingId, void* buffer,
                                   uint32_t /*bufferSize*/, int32_t takeLock) {
  return Forward(*this, fnReadSetting, LockRule::kWhenAsked, takeLock, device, settingId, buffer);
}

int32_t CPTPClassImpl::WriteSetting(uint32_t device, uint32_t settingId, const void* buffer,
                                    uint32_t /*bufferSize*/) {
  return Forward(*this, fnWriteSetting, LockRule::kAlways, 0, device, settingId, buffer);
}

int32_t CPTPClassImpl::ReleaseControlEx(uint32_t device, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                                        uintptr_t a5, uintptr_t a6) {
  return Forward(*this, fnReleaseControlEx, LockRule::kAlways, 0, device, a2, a3, a4, a5, a6);
}

int32_t CPTPClassImpl::ReleaseControlGetReleasedData(uint32_t device, uintptr_t a2, uintptr_t a3,
                                                     uintptr_t a4) {
  return Forward(*this, fnReleaseControlGetReleasedData, LockRule::kAlways, 0, device, a2, a3, a4);
}

int32_t CPTPClassImpl::ReleaseControlGetViewFinderData(uint32_t device, uintptr_t a2) {
  return Forward(*this, fnReleaseControlGetViewFinderData, LockRule::kAlways, 0, device, a2);
}

int32_t CPTPClassImpl::GetFunctionMapNum(uint32_t device, uint32_t* count, int32_t takeLock) {
  return Forward(*this, fnGetFunctionMapNum, LockRule::kWhenAsked, takeLock, device, count);
}

int32_t CPTPClassImpl::PutFile(uint32_t device, uintptr_t a2, uintptr_t a3) {
  return Forward(*this, fnPutFile, LockRule::kAlways, 0, device, a2, a3);
}

int32_t CPTPClassImpl::PutFileEx(uint32_t device, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                                 uintptr_t a5) {
  return Forward(*this, fnPutFileEx, LockRule::kAlways, 0, device, a2, a3, a4, a5);
}

int32_t CPTPClassImpl::CreateDir(uint32_t device, uintptr_t a2) {
  return Forward(*this, fnCreateDir, LockRule::kAlways, 0, device, a2);
}

}  // namespace ptpclass
