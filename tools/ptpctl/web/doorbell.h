// Wakes whoever waits for "something new" on a camera, a live-view frame or
// a message, so that one connection can carry both without polling.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ptpctl {

class Doorbell {
 public:
  void Ring() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++rings_;
    rung_.notify_all();
  }
  uint64_t Rings() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rings_;
  }
  // Waits up to timeout for a ring after `seen` rings; false once closed.
  bool Wait(uint64_t seen, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    rung_.wait_for(lock, timeout, [&] { return closed_ || rings_ != seen; });
    return !closed_;
  }
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    rung_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable rung_;
  uint64_t rings_ = 0;
  bool closed_ = false;
};

}  // namespace ptpctl
