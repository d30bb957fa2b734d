// The 15 exported functions. Nothing but a result code crosses: every
// exception is caught here.
#include <new>

#include "transport_api.h"
#include "transport_results.h"

#define BRELM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
template <typename F>
int32_t Guarded(F&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return brelm::kNoMemory;
  } catch (...) {
    return brelm::kLinkFailure;
  }
}
}  // namespace

using ptpclass::CameraModelEntry;
using ptpclass::PtpCommandBlock;
using ptpclass::PtpResponseBlock;

BRELM_EXPORT int32_t BRGetCameraModels(uint32_t* count, CameraModelEntry*** entries) {
  return Guarded([&] { return brelm::GetCameraModels(count, entries); });
}
BRELM_EXPORT int32_t BROpenSession(const CameraModelEntry* entry, ptpclass::TransportEventFn event,
                                   void* context, uint32_t* deviceHandle) {
  return Guarded([&] { return brelm::OpenSession(entry, event, context, deviceHandle); });
}
BRELM_EXPORT int32_t BRCloseSession(uint32_t deviceHandle) {
  return Guarded([&] { return brelm::CloseSession(deviceHandle); });
}
BRELM_EXPORT int32_t BRSendCommand(uint32_t deviceHandle, PtpCommandBlock* command,
                                   uint32_t commandSize, PtpResponseBlock* response,
                                   uint32_t responseCapacity, uint32_t* received) {
  return Guarded([&] {
    return brelm::SendCommand(deviceHandle, command, commandSize, response, responseCapacity,
                              received);
  });
}
BRELM_EXPORT int32_t GetObjectListStatus(uint32_t deviceHandle, uintptr_t value) {
  return Guarded([&] { return brelm::GetObjectListStatus(deviceHandle, value); });
}
BRELM_EXPORT int32_t RebuildObjectList(uint32_t deviceHandle, uintptr_t value) {
  return Guarded([&] { return brelm::RebuildObjectList(deviceHandle, value); });
}
BRELM_EXPORT int32_t KTReadSetting(uint32_t deviceHandle, uint32_t settingId, void* buffer) {
  return Guarded([&] { return brelm::ReadSetting(deviceHandle, settingId, buffer); });
}
BRELM_EXPORT int32_t KTWriteSetting(uint32_t deviceHandle, uint32_t settingId, const void* buffer) {
  return Guarded([&] { return brelm::WriteSetting(deviceHandle, settingId, buffer); });
}
BRELM_EXPORT int32_t KTReleaseControlEx(uint32_t deviceHandle, uintptr_t a2, uintptr_t a3,
                                        uintptr_t a4, uintptr_t a5, uintptr_t a6) {
  return Guarded([&] { return brelm::ReleaseControlEx(deviceHandle, a2, a3, a4, a5, a6); });
}
BRELM_EXPORT int32_t KTReleaseControlGetReleasedData(uint32_t deviceHandle, uintptr_t a2,
                                                     uintptr_t a3, uintptr_t a4) {
  return Guarded([&] { return brelm::ReleaseControlGetReleasedData(deviceHandle, a2, a3, a4); });
}
BRELM_EXPORT int32_t KTReleaseControlGetViewFinderData(uint32_t deviceHandle, uintptr_t a2) {
  return Guarded([&] { return brelm::ReleaseControlGetViewFinderData(deviceHandle, a2); });
}
BRELM_EXPORT int32_t KTGetFunctionMapNum(uint32_t deviceHandle, uint32_t* count) {
  return Guarded([&] { return brelm::GetFunctionMapNum(deviceHandle, count); });
}
BRELM_EXPORT int32_t KTPutFile(uint32_t deviceHandle, uintptr_t a2, uintptr_t a3) {
  return Guarded([&] { return brelm::PutFile(deviceHandle, a2, a3); });
}
BRELM_EXPORT int32_t KTPutFileEx(uint32_t deviceHandle, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                                 uintptr_t a5) {
  return Guarded([&] { return brelm::PutFileEx(deviceHandle, a2, a3, a4, a5); });
}
BRELM_EXPORT int32_t KTCreateDir(uint32_t deviceHandle, uintptr_t a2) {
  return Guarded([&] { return brelm::CreateDir(deviceHandle, a2); });
}
