// Riding out a camera's bad moments: busy answers asked again with growing
// waits, and a camera that stopped answering or dropped its link closed and
// opened again, recognised by its serial number among the attached cameras.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/multi_camera.h"
#include "core/tool_error.h"

namespace ptpctl {

// The busy policy of --busy-retries; each retry is told on standard error
// with --verbose. prefix goes before the message ("[Camera 2] ").
sdk::RetryPolicy BusyRetry(const std::string& prefix = "");

// Results that mean the session is gone (the link dropped, the camera
// stopped answering within the I/O limit, or it was unplugged).
bool IsLinkLost(int32_t result);

// Whether a command reconnects: --reconnect/--no-reconnect, else its default.
bool ReconnectWanted(bool byDefault);

// Opens target's camera again after its session was lost: the dead session
// is closed, the cameras are listed again, and the one with the same serial
// number (the same device path first) is opened, with waits that grow between
// attempts. On success target.session is the new session. After
// --reconnect-tries failed attempts it throws ToolError(kExitCameraGone, "the
// camera stopped answering; switch it off and on").
class Reconnector {
 public:
  // Told before each attempt: its number (1..), the wait before it.
  using Notice = std::function<void(uint32_t attempt, std::chrono::milliseconds wait)>;
  explicit Reconnector(CameraTarget& target);
  void Reconnect(const std::string& why, const Notice& notice);
  uint32_t reconnects() const { return reconnects_; }

 private:
  bool TryOpen();
  CameraTarget& target_;
  std::string serial_, devicePath_, name_;
  uint32_t reconnects_ = 0;
};

}  // namespace ptpctl
