// Device property codes the components act on: standard ones and the
// vendor's block.
#pragma once

#include <cstdint>

namespace ptpcore::prop {

inline constexpr uint16_t kBatteryLevel = 0x5001;
inline constexpr uint16_t kImageSize = 0x5003;
inline constexpr uint16_t kWhiteBalance = 0x5005;
inline constexpr uint16_t kFNumber = 0x5007;
inline constexpr uint16_t kExposureTime = 0x500D;
inline constexpr uint16_t kExposureProgram = 0x500E;
inline constexpr uint16_t kExposureIndex = 0x500F;

inline constexpr uint16_t kReleaseMode = 0xD00C;
inline constexpr uint16_t kReleaseSetting = 0xD01D;
inline constexpr uint16_t kMaxReadSize = 0xD02E;
inline constexpr uint16_t kMaxWriteSize = 0xD02F;
inline constexpr uint16_t kCapabilityWord = 0xD030;
inline constexpr uint16_t kModelString = 0xD032;
inline constexpr uint16_t kFunctionMap = 0xD033;
inline constexpr uint16_t kSettingsArea = 0xD034;

}  // namespace ptpcore::prop
