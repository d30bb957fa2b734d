// Object format codes.
#pragma once

#include <cstdint>

namespace ptpcore::fmt {

inline constexpr uint16_t kUndefined = 0x3000;
inline constexpr uint16_t kAssociation = 0x3001;  // a folder
inline constexpr uint16_t kText = 0x3004;
inline constexpr uint16_t kExifJpeg = 0x3801;
inline constexpr uint16_t kBmp = 0x3804;
inline constexpr uint16_t kJfif = 0x3808;
inline constexpr uint16_t kPng = 0x380B;
inline constexpr uint16_t kTiff = 0x380D;

}  // namespace ptpcore::fmt
