#include "web/event_log.h"

#include <chrono>

namespace ptpctl {

void EventLog::Post(nlohmann::json message) {
  message["time"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  // Camera text may hold any bytes: replaced, not thrown on.
  std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back({++last_, std::move(text)});
    if (entries_.size() > kKept) entries_.pop_front();
  }
  bell_.Ring();
}

std::vector<EventLog::Entry> EventLog::After(uint64_t after) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Entry> out;
  for (const Entry& e : entries_)
    if (e.number > after) out.push_back(e);
  return out;
}

uint64_t EventLog::Last() {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_;
}

}  // namespace ptpctl
