#include "event_pump.h"
#include "ptpcore/event_codes.h"

namespace brelm {
namespace {
constexpr auto kPollInterval = std::chrono::milliseconds(50);
}

uint32_t EventFlags(const LinkEvent& event) {
  uint32_t flags = kEventFromCamera | event.code;
  if (event.code == ptpcore::ev::kCancelTransaction) flags |= kEventReleasesChunkedRead;
  return flags;
}

EventPump::EventPump(ptpclass::TransportEventFn function, void* context, Link* link)
    : shared_(std::make_shared<Shared>()) {
  thread_ = std::thread(Run, shared_, function, context, link);
}

EventPump::~EventPump() { Stop(); }

void EventPump::Push(const LinkEvent& event) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (shared_->stopping) return;
  shared_->queue.push_back(event);
  shared_->wake.notify_one();
}

void EventPump::Stop() {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stopping = true;
    shared_->queue.clear();
    shared_->wake.notify_one();
  }
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // closed from within the event function
  } else {
    thread_.join();
  }
}

void EventPump::Run(std::shared_ptr<Shared> shared, ptpclass::TransportEventFn function,
                    void* context, Link* link) {
  std::unique_lock<std::mutex> lock(shared->mutex);
  while (!shared->stopping) {
    if (shared->queue.empty()) {
      shared->wake.wait_for(lock, kPollInterval);
      if (shared->stopping) break;
      if (shared->queue.empty()) {
        lock.unlock();
        link->Poll();  // may queue events
        lock.lock();
        continue;
      }
    }
    LinkEvent event = shared->queue.front();
    shared->queue.pop_front();
    lock.unlock();
    if (function) function(EventFlags(event), event.params[0], event.params[1], context);
    lock.lock();
  }
}

}  // namespace brelm
