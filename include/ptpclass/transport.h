// The binary contract of the transport library "Brelm" and of the camera-data
// library "Varlisk", both loaded from the library's own directory.
#pragma once

/**
 * @file transport.h
 * @brief The functions a transport library (Brelm) and a camera-data library (Varlisk) export.
 *
 * Applications do not call these; they matter to whoever writes a transport or a camera-data
 * library to sit beside libptpclass.so. Every function returns 0 for success; any other value
 * reaches the application unchanged. On POSIX the names are the undecorated ones (BRSendCommand,
 * KTReadSetting, QXGetDevicePropDesc, ...).
 */

#include <cstdint>

#include "ptpclass/records.h"
#include "ptpclass/results.h"

namespace ptpclass {

/// Event function handed to BROpenSession; @p context is the opaque pointer given there.
using TransportEventFn = int32_t(PTPCLASS_STDCALL*)(uint32_t flags, uint32_t value1,
                                                    uint32_t value2, void* context);

// The event flags (kEventFromCamera, kEventReleasesParkedLock) are in results.h.

/// BRGetCameraModels: on 0, *count cameras and an array of that many entry pointers, readable
/// until the enumeration ends; the library frees none of it.
using FnGetCameraModels = int32_t(PTPCLASS_STDCALL*)(uint32_t* count, CameraModelEntry*** entries);
/// BROpenSession: on 0 a non-zero device handle; events may arrive until the session closes.
using FnOpenSession = int32_t(PTPCLASS_STDCALL*)(const CameraModelEntry* entry,
                                                 TransportEventFn event, void* context,
                                                 uint32_t* deviceHandle);
/// BRCloseSession: on 0 the handle is dead and no event follows.
using FnCloseSession = int32_t(PTPCLASS_STDCALL*)(uint32_t deviceHandle);
/// BRSendCommand: one transaction; stores at most @p responseCapacity bytes and the count in
/// @p received, headers included; a PTP response other than OK must be a non-zero result.
using FnSendCommand = int32_t(PTPCLASS_STDCALL*)(uint32_t deviceHandle, PtpCommandBlock* command,
                                                 uint32_t commandSize, PtpResponseBlock* response,
                                                 uint32_t responseCapacity, uint32_t* received);
/// GetObjectListStatus and RebuildObjectList: the value's meaning is the transport's.
using FnObjectList = int32_t(PTPCLASS_STDCALL*)(uint32_t deviceHandle, uintptr_t value);
/// KTReadSetting: writes the setting into @p buffer (its size is the setting's).
using FnReadSetting = int32_t(PTPCLASS_STDCALL*)(uint32_t deviceHandle, uint32_t settingId,
                                                 void* buffer);
/// KTWriteSetting.
using FnWriteSetting = int32_t(PTPCLASS_STDCALL*)(uint32_t deviceHandle, uint32_t settingId,
                                                  const void* buffer);
/// KTReleaseControlEx: selector @p a2; selector 10 fills the 48-byte parameter block at @p a6.
using FnReleaseControlEx = int32_t(PTPCLASS_STDCALL*)(uint32_t deviceHandle, uintptr_t a2,
                                                      uintptr_t a3, uintptr_t a4, uintptr_t a5,
                                                      uintptr_t a6);
/// KTReleaseControlGetReleasedData.
using FnReleaseControlGetReleasedData = int32_t(PTPCLASS_STDCALL*)(uint32_t deviceHandle,
                                                                   uintptr_t a2, uintptr_t a3,
                                                                   uintptr_t a4);
/// What KTReleaseControlGetViewFinderData's second argument points to.
struct ViewFinderRequest {
  void* buffer;       ///< receives one JPEG frame
  uint32_t capacity;  ///< bytes the buffer holds
  uint32_t size;      ///< out: the frame's size (also when the buffer is too small)
};
/// KTReleaseControlGetViewFinderData.
using FnReleaseControlGetViewFinderData = int32_t(PTPCLASS_STDCALL*)(uint32_t deviceHandle,
                                                                     uintptr_t a2);
/// KTGetFunctionMapNum: the number of function-map entries.
using FnGetFunctionMapNum = int32_t(PTPCLASS_STDCALL*)(uint32_t deviceHandle, uint32_t* count);
/// KTPutFile.
using FnPutFile = int32_t(PTPCLASS_STDCALL*)(uint32_t deviceHandle, uintptr_t a2, uintptr_t a3);
/// KTPutFileEx.
using FnPutFileEx = int32_t(PTPCLASS_STDCALL*)(uint32_t deviceHandle, uintptr_t a2, uintptr_t a3,
                                               uintptr_t a4, uintptr_t a5);
/// KTCreateDir.
using FnCreateDir = int32_t(PTPCLASS_STDCALL*)(uint32_t deviceHandle, uintptr_t a2);

/// QXEnumCamModelName: both values are the camera-data library's.
using FnEnumCamModelName = int32_t(PTPCLASS_STDCALL*)(uintptr_t first, uintptr_t second);
/// QXGetDevicePropDesc and QXGetDevicePropValue: a null @p buffer asks for the size (0: known for
/// the model); then the descriptor in library layout or the value in native form.
using FnGetModelPropData = int32_t(PTPCLASS_STDCALL*)(const char* modelName, uint32_t code,
                                                      uint32_t* size, void* buffer,
                                                      const uint32_t* dependencyValues);

}  // namespace ptpclass
