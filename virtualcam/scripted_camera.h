// The profile's plan around the responder core: latency and data rates,
// capture time, busy windows, events dropped, delayed or doubled, stalls,
// dropped connections, shot limits, a full or removed card, and what the
// profile says the camera supports. Every chance is drawn from the profile's
// seed, so a failing run replays exactly; time-driven parts run from Poll.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include "device.h"

namespace virtualcam {

class ScriptedCamera final : public Device {
 public:
  ScriptedCamera(const CameraProfile& profile, std::vector<StorageConfig> storages, EventSink events);
  ~ScriptedCamera() override;

  Answer Handle(const OperationRequest& request, DataSource* incoming) override;
  void EndSession() override;
  void Poll(std::chrono::steady_clock::time_point now) override;
  std::chrono::steady_clock::time_point NextDue() const override;
  const CameraSettings& settings() const override { return inner_->settings(); }

 private:
  using Clock = std::chrono::steady_clock;
  struct Due {
    Clock::time_point at;
    CameraEvent event;
  };

  Answer Plan(const OperationRequest& request, DataSource* incoming, Clock::time_point now);
  Answer Capture(const OperationRequest& request, DataSource* incoming, Clock::time_point now);
  Answer Inner(const OperationRequest& request, DataSource* incoming);
  // An answer of the profile's own, or none (code 0) to let the core answer.
  Answer Supports(const OperationRequest& request, DataSource* incoming);
  Answer Rewrite(const OperationRequest& request, Answer answer);
  void OnCoreEvent(const CameraEvent& event);
  // Through the event faults, now or later.
  void Emit(const CameraEvent& event, Clock::time_point now, Clock::duration after);
  void Release(Clock::time_point now);
  bool Chance(double probability);
  bool Writable(uint32_t storageId) const;
  std::chrono::milliseconds CaptureTime() const;

  CameraProfile profile_;
  EventSink sink_;
  std::unique_ptr<Responder> inner_;
  uint64_t random_;
  std::vector<Due> due_;
  std::map<uint16_t, uint32_t> eventCounts_;
  std::map<uint16_t, std::vector<uint8_t>> recordedValues_;
  bool sessionOpen_ = false;
  uint32_t operations_ = 0;
  uint32_t captures_ = 0;
  uint32_t sessionShots_ = 0;
  Clock::time_point busyUntil_{};
  // During a capture the core's events wait for the capture time.
  bool capturing_ = false;
  Clock::time_point captureNow_{};
  uint32_t cardId_ = 0;
  bool cardOut_ = false;
  Clock::time_point reinsertAt_{};
};

}  // namespace virtualcam
