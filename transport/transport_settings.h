// How the transport is configured: a JSON file, overridden by environment
// variables (see README.md).
#pragma once

#include <string>

#include "camera_settings.h"

namespace brelm {

struct TransportSettings {
  bool virtualCamera = false;
  std::string storageDirectory;  // empty: the default under the user's data directory
  virtualcam::CameraSettings camera;
};

TransportSettings LoadTransportSettings();

}  // namespace brelm
