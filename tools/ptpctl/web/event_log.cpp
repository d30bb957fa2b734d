#include "web/event_log.h"

namespace ptpctl {

void EventLog::Post(nlohmann::json message) {
  message["time"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  // Camera text may hold any bytes: replaced, not thrown on.
  std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back({++last_, std::move(text)});
  if (entries_.size() > kKept) entries_.pop_front();
  posted_.notify_all();
}

std::vector<EventLog::Entry> EventLog::After(uint64_t after, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  posted_.wait_for(lock, timeout, [&] { return closed_ || last_ > after; });
  std::vector<Entry> out;
  if (closed_) return out;
  for (const Entry& e : entries_)
    if (e.number > after) out.push_back(e);
  return out;
}

uint64_t EventLog::Last() {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_;
}

void EventLog::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  posted_.notify_all();
}

}  // namespace ptpctl
