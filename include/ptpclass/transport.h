// The binary contract of the transport library "Brelm" and of the camera-data
// library "Varlisk", both loaded from the library's own directory.
#pragma once

#include <cstdint>

#include "ptpclass/records.h"

namespace ptpclass {

// Event function handed to BROpenSession; context is the opaque pointer given there.
using TransportEventFn = int32_t (*)(uint32_t flags, uint32_t value1, uint32_t value2,
                                     void* context);

// Event flag bit that releases a lock parked by a chunked read.
inline constexpr uint32_t kEventReleasesParkedLock = 0x40000;

using FnGetCameraModels = int32_t (*)(uint32_t* count, CameraModelEntry*** entries);
using FnOpenSession = int32_t (*)(const CameraModelEntry* entry, TransportEventFn event,
                                  void* context, uint32_t* deviceHandle);
using FnCloseSession = int32_t (*)(uint32_t deviceHandle);
using FnSendCommand = int32_t (*)(uint32_t deviceHandle, PtpCommandBlock* command,
                                  uint32_t commandSize, PtpResponseBlock* response,
                                  uint32_t responseCapacity, uint32_t* received);
using FnObjectList = int32_t (*)(uint32_t deviceHandle, uintptr_t value);
using FnReadSetting = int32_t (*)(uint32_t deviceHandle, uint32_t settingId, void* buffer);
using FnWriteSetting = int32_t (*)(uint32_t deviceHandle, uint32_t settingId,
                                   const void* buffer);
using FnReleaseControlEx = int32_t (*)(uint32_t deviceHandle, uintptr_t a2, uintptr_t a3,
                                       uintptr_t a4, uintptr_t a5, uintptr_t a6);
using FnReleaseControlGetReleasedData = int32_t (*)(uint32_t deviceHandle, uintptr_t a2,
                                                    uintptr_t a3, uintptr_t a4);
using FnReleaseControlGetViewFinderData = int32_t (*)(uint32_t deviceHandle, uintptr_t a2);
using FnGetFunctionMapNum = int32_t (*)(uint32_t deviceHandle, uint32_t* count);
using FnPutFile = int32_t (*)(uint32_t deviceHandle, uintptr_t a2, uintptr_t a3);
using FnPutFileEx = int32_t (*)(uint32_t deviceHandle, uintptr_t a2, uintptr_t a3,
                                uintptr_t a4, uintptr_t a5);
using FnCreateDir = int32_t (*)(uint32_t deviceHandle, uintptr_t a2);

using FnEnumCamModelName = int32_t (*)(uintptr_t first, uintptr_t second);
using FnGetModelPropData = int32_t (*)(const char* modelName, uint32_t code, uint32_t* size,
                                       void* buffer, const uint32_t* dependencyValues);

}  // namespace ptpclass
