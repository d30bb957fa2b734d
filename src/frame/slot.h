// The camera-control object's slots by number, as the interface orders them.
#pragma once

#include <cstdint>

namespace ptpclass {

enum class Slot : uint8_t {
  kGetCameraModels, kOpenSession, kCloseSession, kSendRawCommand, kGetObjectListStatus,
  kRebuildObjectList, kGetDeviceInfo, kGetStorageIDs, kGetStorageInfo, kGetNumObjects,
  kGetObjectHandles, kGetObjectInfo, kGetObject, kGetThumb, kDeleteObject, kSendObjectInfo,
  kSendObject, kInitiateCapture, kFormatStore, kSetObjectProtection, kGetDevicePropDesc,
  kGetDevicePropValue, kSetDevicePropValue, kReadObjectRange, kVendorOp9001, kVendorOp9002,
  kVendorOp9003, kSendVendorString9006, kVendorOp9008, kVendorOp9009, kVendorOp900A,
  kVendorOp900B, kVendorOp900C, kVendorOp900D, kGetVendorData900E, kGetVendorData900F,
  kGetVendorData9010, kSendVendorData9011, kVendorOp9012, kGetVendorData9013, kVendorOp9014,
  kVendorOp9015, kVendorOp9018, kWriteObjectChunk, kVendorOp901A, kReadObjectChunk,
  kVendorOp901C, kGetVendorData901D, kVendorOp901E, kVendorOp901F, kGetVendorData9020,
  kGetVendorData9021, kVendorOp9022, kVendorOp9023, kVendorOp9A01, kVendorOp9A02, kVendorOp9A03,
  kGetVendorData9A04, kVendorOp9A05, kVendorOp9A06, kSendVendorData9A07, kGetVendorData9A08,
  kSendVendorData9A09, kGetVendorData9A0A, kSendVendorData9A0B, kGetVendorData9A0C,
  kVendorOp9A0D, kVendorOp9A0E, kSendVendorData9A0F, kGetVendorData9A10, kSendVendorData9A11,
  kGetVendorData9A12, kSendVendorData9A13, kGetVendorData9A14, kVendorOp9A15,
  kGetVendorData9A16, kSendVendorData9A17, kSendVendorData9A18, kGetVendorData9A19,
  kReadSetting, kWriteSetting, kReleaseControlEx, kReleaseControlGetReleasedData,
  kReleaseControlGetViewFinderData, kGetFunctionMapNum, kPutFile, kPutFileEx, kCreateDir,
  kEnumCamModelName, kGetModelPropDesc, kGetModelPropValue, kGetDataTypeSizes, kFindItemRecord,
  kGetSettingsBlock, kGetFunctionMapEntry,
  // private slots
  kGetSessionPropValue, kInitialize, kReadDevicePropValue,
};

inline constexpr int kSlotCount = 98;
inline constexpr int kPublicSlotCount = 95;
static_assert(static_cast<int>(Slot::kReadDevicePropValue) + 1 == kSlotCount);
static_assert(static_cast<int>(Slot::kGetSessionPropValue) == kPublicSlotCount);

}  // namespace ptpclass
