// Event codes, one name each.
#pragma once

#include <cstdint>

namespace ptpcore::ev {

inline constexpr uint16_t kCancelTransaction = 0x4001;
inline constexpr uint16_t kObjectAdded = 0x4002;
inline constexpr uint16_t kObjectRemoved = 0x4003;
inline constexpr uint16_t kStoreAdded = 0x4004;
inline constexpr uint16_t kStoreRemoved = 0x4005;
inline constexpr uint16_t kDevicePropChanged = 0x4006;
inline constexpr uint16_t kObjectInfoChanged = 0x4007;
inline constexpr uint16_t kDeviceInfoChanged = 0x4008;
inline constexpr uint16_t kRequestObjectTransfer = 0x4009;
inline constexpr uint16_t kStoreFull = 0x400A;
inline constexpr uint16_t kDeviceReset = 0x400B;
inline constexpr uint16_t kStorageInfoChanged = 0x400C;
inline constexpr uint16_t kCaptureComplete = 0x400D;
inline constexpr uint16_t kUnreportedStatus = 0x400E;

}  // namespace ptpcore::ev
