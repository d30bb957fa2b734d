// Data type codes of property values.
#pragma once

#include <cstdint>

namespace ptpcore::dt {

inline constexpr uint16_t kInt8 = 0x0001;
inline constexpr uint16_t kUint8 = 0x0002;
inline constexpr uint16_t kInt16 = 0x0003;
inline constexpr uint16_t kUint16 = 0x0004;
inline constexpr uint16_t kInt32 = 0x0005;
inline constexpr uint16_t kUint32 = 0x0006;
inline constexpr uint16_t kArrayBit = 0x4000;
inline constexpr uint16_t kAUint8 = 0x4002;
inline constexpr uint16_t kAUint16 = 0x4004;
inline constexpr uint16_t kAUint32 = 0x4006;
inline constexpr uint16_t kString = 0xFFFF;

}  // namespace ptpcore::dt
