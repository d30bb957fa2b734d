// The 15 exported functions. Nothing but a result code crosses: every
// exception is caught here.
#include <new>

#include "transport_api.h"
#include "transport_results.h"

#if defined(_WIN32)
#define BRELM_EXPORT extern "C"  // the module definition names the exports
#else
#define BRELM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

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

BRELM_EXPORT int32_t PTPCLASS_STDCALL BRGetCameraModels(uint32_t* count, CameraModelEntry*** entries) {
  return Guarded([&] { return brelm::GetCameraModels(count, entries); });
}
BRELM_EXPORT int32_t PTPCLASS_STDCALL BROpenSession(const CameraModelEntry* entry, ptpclass::TransportEventFn event,
                                   void* context, uint32_t* deviceHandle) {
  return Guarded([&] { return brelm::OpenSession(entry, event, context, deviceHandle); });
}
BRELM_EXPORT int32_t PTPCLASS_STDCALL BRCloseSession(uint32_t deviceHandle) {
  return Guarded([&] { return brelm::CloseSession(deviceHandle); });
}
BRELM_EXPORT int32_t PTPCLASS_STDCALL BRSendCommand(uint32_t deviceHandle, PtpCommandBlock* command,
                                   uint32_t commandSize, PtpResponseBlock* response,
                                   uint32_t responseCapacity, uint32_t* received) {
  return Guarded([&] {
    return brelm::SendCommand(deviceHandle, command, commandSize, response, responseCapacity,
                              received);
  });
}
BRELM_EXPORT int32_t PTPCLASS_STDCALL GetObjectListStatus(uint32_t deviceHandle, uintptr_t value) {
  return Guarded([&] { return brelm::GetObjectListStatus(deviceHandle, value); });
}
BRELM_EXPORT int32_t PTPCLASS_STDCALL RebuildObjectList(uint32_t deviceHandle, uintptr_t value) {
  return Guarded([&] { return brelm::RebuildObjectList(deviceHandle, value); });
}
BRELM_EXPORT int32_t PTPCLASS_STDCALL KTReadSetting(uint32_t deviceHandle, uint32_t settingId, void* buffer) {
  return Guarded([&] { return brelm::ReadSetting(deviceHandle, settingId, buffer); });
}
BRELM_EXPORT int32_t PTPCLASS_STDCALL KTWriteSetting(uint32_t deviceHandle, uint32_t settingId, const void* buffer) {
  return Guarded([&] { return brelm::WriteSetting(deviceHandle, settingId, buffer); });
}
BRELM_EXPORT int32_t PTPCLASS_STDCALL KTReleaseControlEx(uint32_t deviceHandle, uintptr_t a2, uintptr_t a3,
                                        uintptr_t a4, uintptr_t a5, uintptr_t a6) {
  return Guarded([&] { return brelm::ReleaseControlEx(deviceHandle, a2, a3, a4, a5, a6); });
}
BRELM_EXPORT int32_t PTPCLASS_STDCALL KTReleaseControlGetReleasedData(uint32_t deviceHandle, uintptr_t a2,
                                                     uintptr_t a3, uintptr_t a4) {
  return Guarded([&] { return brelm::ReleaseControlGetReleasedData(deviceHandle, a2, a3, a4); });
}
BRELM_EXPORT int32_t PTPCLASS_STDCALL KTReleaseControlGetViewFinderData(uint32_t deviceHandle, uintptr_t a2) {
  return Guarded([&] { return brelm::ReleaseControlGetViewFinderData(deviceHandle, a2); });
}
BRELM_EXPORT int32_t PTPCLASS_STDCALL KTGetFunctionMapNum(uint32_t deviceHandle, uint32_t* count) {
  return Guarded([&] { return brelm::GetFunctionMapNum(deviceHandle, count); });
}
BRELM_EXPORT int32_t PTPCLASS_STDCALL KTPutFile(uint32_t deviceHandle, uintptr_t a2, uintptr_t a3) {
  return Guarded([&] { return brelm::PutFile(deviceHandle, a2, a3); });
}
BRELM_EXPORT int32_t PTPCLASS_STDCALL KTPutFileEx(uint32_t deviceHandle, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                                 uintptr_t a5) {
  return Guarded([&] { return brelm::PutFileEx(deviceHandle, a2, a3, a4, a5); });
}
BRELM_EXPORT int32_t PTPCLASS_STDCALL KTCreateDir(uint32_t deviceHandle, uintptr_t a2) {
  return Guarded([&] { return brelm::CreateDir(deviceHandle, a2); });
}
