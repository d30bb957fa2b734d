// How the transport is configured: a JSON file, overridden by environment
// variables (see docs/virtual_camera.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "camera_factory.h"
#include "camera_settings.h"
#include "storage_backend.h"

namespace brelm {

// A camera reached over PTP/IP.
struct NetworkCamera {
  std::string name;  // empty: "PTP/IP host:port"
  std::string host;
  uint16_t port = 15740;
};

struct TransportSettings {
  bool virtualCamera = false;
  std::string storageDirectory;  // empty: the default under the user's data directory
  uint64_t storageCapacity = virtualcam::kDefaultCardCapacity;  // bytes
  virtualcam::CameraSettings camera;
  // The virtual camera's profile (PTPCLASS_VIRTUAL_PROFILE, or "profile" in
  // the file's virtualCamera); camera holds its settings with the file's and
  // the environment's on top. profileError: it was named but did not load,
  // and the virtual camera is not offered.
  std::string profilePath;
  virtualcam::CameraProfile profile;
  std::string profileError;
  std::vector<NetworkCamera> networkCameras;
  uint32_t networkConnectTimeoutMs = 5000;
  uint32_t networkIoTimeoutMs = 30000;
};

TransportSettings LoadTransportSettings();

}  // namespace brelm
