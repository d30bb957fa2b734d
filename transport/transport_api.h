// The transport's functions, behind the exported C names.
#pragma once

#include <cstdint>

#include "ptpclass/transport.h"
#include "ptpcore/settings_block.h"

namespace brelm {

using ptpclass::CameraModelEntry;
using ptpclass::PtpCommandBlock;
using ptpclass::PtpResponseBlock;

int32_t GetCameraModels(uint32_t* count, CameraModelEntry*** entries);
int32_t OpenSession(const CameraModelEntry* entry, ptpclass::TransportEventFn event,
                    void* context, uint32_t* deviceHandle);
int32_t CloseSession(uint32_t deviceHandle);
int32_t SendCommand(uint32_t deviceHandle, PtpCommandBlock* command, uint32_t commandSize,
                    PtpResponseBlock* response, uint32_t responseCapacity, uint32_t* received);
int32_t GetObjectListStatus(uint32_t deviceHandle, uintptr_t value);
int32_t RebuildObjectList(uint32_t deviceHandle, uintptr_t value);

int32_t ReadSetting(uint32_t deviceHandle, uint32_t settingId, void* buffer);
int32_t WriteSetting(uint32_t deviceHandle, uint32_t settingId, const void* buffer);
int32_t ReleaseControlEx(uint32_t deviceHandle, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                         uintptr_t a5, uintptr_t a6);
int32_t ReleaseControlGetReleasedData(uint32_t deviceHandle, uintptr_t a2, uintptr_t a3,
                                      uintptr_t a4);
int32_t ReleaseControlGetViewFinderData(uint32_t deviceHandle, uintptr_t a2);
int32_t GetFunctionMapNum(uint32_t deviceHandle, uint32_t* count);
int32_t PutFile(uint32_t deviceHandle, uintptr_t a2, uintptr_t a3);
int32_t PutFileEx(uint32_t deviceHandle, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5);
int32_t CreateDir(uint32_t deviceHandle, uintptr_t a2);

// What KTReleaseControlGetViewFinderData's a2 points to.
using ptpclass::ViewFinderRequest;

// KTReleaseControlEx selectors.
inline constexpr uintptr_t kReleaseBegin = 0;
inline constexpr uintptr_t kReleaseShutter = 1;
inline constexpr uintptr_t kReleaseEnd = 2;
inline constexpr uintptr_t kReleaseParameterBlock = 10;
inline constexpr uint32_t kReleaseBlockSize = 48;
inline constexpr uint32_t kSettingsBlockId = ptpcore::settings_block::kSettingId;

}  // namespace brelm
