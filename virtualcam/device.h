// What a link drives: one camera that answers operations. The responder
// core is one; a profile's plan of faults and timing wraps it, and a
// recorded camera replays in its place (camera_factory.h makes them).
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "camera_profile.h"
#include "responder.h"

namespace virtualcam {

class Device {
 public:
  virtual ~Device() = default;
  // As Responder::Handle; may take as long as the camera would.
  virtual Answer Handle(const OperationRequest& request, DataSource* incoming) = 0;
  virtual void EndSession() = 0;
  virtual void Poll(std::chrono::steady_clock::time_point now) = 0;
  // As Responder::NextDue: when Poll next has something to do.
  virtual std::chrono::steady_clock::time_point NextDue() const = 0;
  virtual const CameraSettings& settings() const = 0;
};

}  // namespace virtualcam
