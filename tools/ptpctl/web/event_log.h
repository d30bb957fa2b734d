// What the page learns as it happens (camera events, new images, errors),
// numbered so that every open page, and one that reconnects, reads each
// message once and in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ptpctl {

class EventLog {
 public:
  struct Entry {
    uint64_t number = 0;
    std::string json;  // one serialised message
  };

  // Adds the message with the next number and a "time" field.
  void Post(nlohmann::json message);
  // The messages after `after`, waiting up to timeout for one; empty when
  // none came or Close was called.
  std::vector<Entry> After(uint64_t after, std::chrono::milliseconds timeout);
  uint64_t Last();
  void Close();

 private:
  static constexpr size_t kKept = 500;  // a page that reconnects later misses the oldest
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Entry> entries_;
  uint64_t last_ = 0;
  bool closed_ = false;
};

}  // namespace ptpctl
