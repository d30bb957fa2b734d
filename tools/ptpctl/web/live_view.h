// The camera's viewfinder as a stream of JPEG frames. One grabber per camera
// runs while anybody watches, so that several pages share the frames instead
// of each asking the camera for its own; it pauses while the camera captures.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "web/doorbell.h"

namespace ptpctl {

class LiveView {
 public:
  // Reads one frame; false with a message in words when the camera could not
  // (the grabber then tries again a second later).
  using Grab = std::function<bool(std::vector<uint8_t>* jpeg, std::string* error)>;
  struct Frame {
    uint64_t number = 0;
    std::shared_ptr<const std::vector<uint8_t>> jpeg;
  };

  // Rings the bell for every new frame.
  LiveView(Grab grab, Doorbell& bell);
  ~LiveView();
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;

  // A watcher keeps the grabber running while it lives.
  class Watcher {
   public:
    explicit Watcher(LiveView& view);
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

   private:
    LiveView& view_;
  };

  // The latest frame when it is newer than `after`.
  bool Latest(uint64_t after, Frame* frame);
  void SetPaused(bool paused);
  void Stop();

 private:
  void Run();

  static constexpr std::chrono::milliseconds kFrameInterval{33};  // about 30 frames a second at most
  Grab grab_;
  Doorbell& bell_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Frame latest_;
  int watchers_ = 0;
  bool paused_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace ptpctl
