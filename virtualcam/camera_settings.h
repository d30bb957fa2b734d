// What a virtual camera is, as its owner configures it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "ptpcore/settings_block.h"

namespace virtualcam {

struct CameraSettings {
  std::string manufacturer = "ptpclass";
  std::string model = "Virtual Camera";
  std::string deviceVersion = "1.0";
  std::string serialNumber = "0001";
  // Largest data phase the camera sends (0xD02E) and accepts (0xD02F).
  uint32_t maxReadSize = 1 << 20;
  uint32_t maxWriteSize = 1 << 20;
  // 0xD030: low 16 bits at 0x600 or above select the sized settings block.
  uint32_t capabilityWord = 0x00000700;
  uint32_t functionMapCount = 48;
  // Entry 0 of the function map carries bit 30: a chunked read may stop early.
  bool stopAtOnce = true;
  // A chunked read left idle this long is ended by the camera, which then
  // raises CancelTransaction.
  std::chrono::milliseconds chunkIdleTimeout{30000};
  // Someone pressing the shutter on the camera every so often while a
  // session is open (0: never); each shot raises ObjectAdded unless silent,
  // as some cameras raise nothing and leave the initiator to poll.
  std::chrono::milliseconds shutterInterval{0};
  bool silentShutter = false;
  // The first this many InitiateCapture requests are refused as busy, like a
  // camera still writing its last picture.
  uint32_t busyCaptures = 0;
  // A lying camera for tests: ObjectInfo gives at most this size (0: the
  // truth) while the data are the whole file.
  uint32_t claimedObjectSize = 0;
  // Every this many captures (0: none) the camera announces nothing, neither
  // ObjectAdded nor CaptureComplete, like a camera that loses its events.
  uint32_t silentCaptureEvery = 0;
};

inline constexpr uint32_t kMinTransferSize = 512;
inline constexpr uint32_t kMaxTransferSize = 64u << 20;
inline constexpr uint32_t kMaxFunctionMapCount = 1024;
inline constexpr uint32_t kSettingsAreaSize = ptpcore::settings_block::kAreaSize;

// Keeps the limits inside what initiators can allocate.
CameraSettings Normalized(CameraSettings settings);

}  // namespace virtualcam
