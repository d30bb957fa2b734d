// What the page learns as it happens (camera events, new images, errors),
// numbered so that every open page, and one that reconnects, reads each
// message once and in order.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "web/doorbell.h"

namespace ptpctl {

class EventLog {
 public:
  struct Entry {
    uint64_t number = 0;
    std::string json;  // one serialised message
  };

  explicit EventLog(Doorbell& bell) : bell_(bell) {}

  // Adds the message with the next number and a "time" field.
  void Post(nlohmann::json message);
  // The messages kept after `after`.
  std::vector<Entry> After(uint64_t after);
  uint64_t Last();

 private:
  static constexpr size_t kKept = 500;  // a page that reconnects later misses the oldest
  Doorbell& bell_;
  std::mutex mutex_;
  std::deque<Entry> entries_;
  uint64_t last_ = 0;
};

}  // namespace ptpctl
