// Operation codes: the standard set and the vendor operations that the
// components build on. Each code has this one name everywhere.
#pragma once

#include <cstdint>

namespace ptpcore::op {

inline constexpr uint16_t kGetDeviceInfo = 0x1001;
inline constexpr uint16_t kOpenSession = 0x1002;
inline constexpr uint16_t kCloseSession = 0x1003;
inline constexpr uint16_t kGetStorageIDs = 0x1004;
inline constexpr uint16_t kGetStorageInfo = 0x1005;
inline constexpr uint16_t kGetNumObjects = 0x1006;
inline constexpr uint16_t kGetObjectHandles = 0x1007;
inline constexpr uint16_t kGetObjectInfo = 0x1008;
inline constexpr uint16_t kGetObject = 0x1009;
inline constexpr uint16_t kGetThumb = 0x100A;
inline constexpr uint16_t kDeleteObject = 0x100B;
inline constexpr uint16_t kSendObjectInfo = 0x100C;
inline constexpr uint16_t kSendObject = 0x100D;
inline constexpr uint16_t kInitiateCapture = 0x100E;
inline constexpr uint16_t kFormatStore = 0x100F;
inline constexpr uint16_t kSetObjectProtection = 0x1012;
inline constexpr uint16_t kGetDevicePropDesc = 0x1014;
inline constexpr uint16_t kGetDevicePropValue = 0x1015;
inline constexpr uint16_t kSetDevicePropValue = 0x1016;
inline constexpr uint16_t kResetDevicePropValue = 0x1017;
inline constexpr uint16_t kGetPartialObject = 0x101B;

// Vendor: a piece of an upload (offset, length, sequence) and of a download
// (object, offset, length, sequence).
inline constexpr uint16_t kWriteObjectChunk = 0x9019;
inline constexpr uint16_t kReadObjectChunk = 0x901B;
inline constexpr uint16_t kRescanStorages = 0x9A01;
inline constexpr uint16_t kGetViewfinderFrame = 0x9A19;

}  // namespace ptpcore::op

namespace ptpcore {

// Parameter values with a meaning of their own.
inline constexpr uint32_t kAllHandles = 0xFFFFFFFF;
inline constexpr uint32_t kRootParent = 0xFFFFFFFF;

}  // namespace ptpcore
