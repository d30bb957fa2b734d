/*
 * Supplies the policy for asking a busy camera again, and brings back a session whose link was
 * lost. Build a Reconnector while the target still describes its camera, because it copies the
 * serial number, path and name at that moment. Reconnect closes the old session, waits, and calls
 * TryOpen until a matching camera opens or the attempts run out. The new session is moved into the
 * target's existing session object, so the target itself stays the same.
 */
#include "core/recovery.h"

#include <algorithm>
#include <iostream>
#include <mutex>
#include <thread>

#include "core/camera_selection.h"
#include "core/cancel.h"
#include "core/command_context.h"
#include "text/output.h"
#include "text/result_names.h"

namespace ptpctl {
namespace {

// The wait doubles up to the cap: 250, 500, 1000, 2000, 4000 and then 5000 ms.
constexpr auto kFirstReconnectWait = std::chrono::milliseconds(250);
constexpr auto kLongestReconnectWait = std::chrono::milliseconds(5000);

std::mutex& NoticeMutex() {
  static std::mutex m;
  return m;
}

// With --camera all several threads may report at once; the lock keeps their lines from mixing.
void Notify(const std::string& line) {
  std::lock_guard<std::mutex> lock(NoticeMutex());
  std::cerr << "ptpctl: " << line << '\n';
}

// A camera another thread of this command holds open (--camera all) is not
// taken for this one: opening it would wait for our own lock.
bool IsHeldByThisProcess(const std::string& devicePath) {
  // An empty path identifies no camera, so it must not match a listed camera that has none either.
  if (devicePath.empty()) return false;
  try {
    for (const ListedCamera* c : SelectCameras(Context().Cameras(), Context().options.camera))
      if (c->devicePath == devicePath) return true;
  } catch (const ToolError&) {
  }
  return false;
}

}  // namespace

// The prefix is captured by value because the policy may outlive the caller's string. Without
// --verbose onRetry is left unset.
sdk::RetryPolicy BusyRetry(const std::string& prefix) {
  const GlobalOptions& options = Context().options;
  sdk::RetryPolicy policy;
  policy.retries = options.busyRetries;
  if (options.verbose) {
    policy.onRetry = [prefix](uint32_t retry, int32_t code, std::chrono::milliseconds wait) {
      Notify(prefix + "the camera is busy (" + DescribeResult(code) + "); asking again in " +
             std::to_string(wait.count()) + " ms (retry " + std::to_string(retry) + ")");
    };
  }
  return policy;
}

bool IsLinkLost(int32_t result) {
  return result == ptpclass::kTransportLinkFailure || result == ptpclass::kTransportNoSession ||
         result == ptpclass::kTransportNoAnswer || result == ptpclass::kTransportNoSuchCamera ||
         result == 0x2003;  // session not open: the camera was restarted under us
}

// An option that was not given leaves the optional empty, and the command's own default applies.
bool ReconnectWanted(bool byDefault) {
  const std::optional<bool>& chosen = Context().options.reconnect;
  return chosen.value_or(byDefault);
}

// An unset camera or info leaves empty strings. An empty serial number turns off the serial check
// in TryOpen, so path or name alone decides.
Reconnector::Reconnector(CameraTarget& target)
    : target_(target),
      serial_(target.info ? target.info->serialNumber : std::string()),
      devicePath_(target.camera ? target.camera->devicePath : std::string()),
      name_(target.camera ? target.camera->name : std::string()) {}

bool Reconnector::TryOpen() {
  CommandContext& ctx = Context();
  std::vector<ListedCamera> cameras;
  try {
    cameras = ListCameras(ctx.Library());
  } catch (const ToolError&) {
    return false;
  }
  // The same place first (a network camera's address), then any camera of
  // that name: a USB camera comes back on another port.
  std::stable_sort(cameras.begin(), cameras.end(), [this](const ListedCamera& a, const ListedCamera& b) {
    // Comparing the two booleans puts the old path first; the stable sort keeps the listed order
    // among the rest.
    return (a.devicePath == devicePath_) > (b.devicePath == devicePath_);
  });
  for (const ListedCamera& candidate : cameras) {
    if (candidate.devicePath != devicePath_ && candidate.name != name_) continue;
    if (candidate.devicePath != devicePath_ && IsHeldByThisProcess(candidate.devicePath)) continue;
    try {
      sdk::Session fresh = OpenCameraSession(ctx.Library(), candidate);
      const sdk::Result<sdk::DeviceInfo> info = fresh.GetDeviceInfo();
      if (!info) continue;
      // Another camera of the same model is not this one.
      if (!serial_.empty() && info->serialNumber != serial_) continue;
      *target_.session = std::move(fresh);
      return true;
    } catch (const ToolError& e) {
      // A cancel must end the whole reconnect, while other failures move on to the next candidate.
      if (e.status() == kExitCancelled) throw;
    }
  }
  return false;
}

void Reconnector::Reconnect(const std::string& why, const Notice& notice) {
  // What is left of the old session goes first: its lock, its link.
  (void)target_.session->Close();
  // --reconnect-tries 0 still makes one attempt.
  const uint32_t attempts = std::max<uint32_t>(1, Context().options.reconnectTries);
  auto wait = kFirstReconnectWait;
  (void)why;
  for (uint32_t attempt = 1; attempt <= attempts && !CancelRequested(); ++attempt) {
    if (notice) notice(attempt, wait);
    const auto until = std::chrono::steady_clock::now() + wait;
    // Sleeping in 20 ms slices lets a cancel cut short a wait of up to 5 s.
    while (std::chrono::steady_clock::now() < until && !CancelRequested()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (CancelRequested()) break;
    if (TryOpen()) {
      ++reconnects_;
      return;
    }
    wait = std::min(wait * 2, std::chrono::duration_cast<std::chrono::milliseconds>(kLongestReconnectWait));
  }
  // The loop also ends on a cancel, which must not be reported as a lost camera.
  if (CancelRequested()) throw ToolError(kExitCancelled, "reconnecting was cancelled", kCancelledByUser);
  throw ToolError(kExitCameraGone, "the camera stopped answering; switch it off and on", ptpclass::kCameraGone);
}

}  // namespace ptpctl
