#include "event_pump.h"
#include "ptpcore/event_codes.h"

namespace brelm {

uint32_t EventFlags(const LinkEvent& event) {
  uint32_t flags = kEventFromCamera | event.code;
  if (event.code == ptpcore::ev::kCancelTransaction) flags |= kEventReleasesChunkedRead;
  return flags;
}

EventPump::EventPump(ptpclass::TransportEventFn function, void* context)
    : shared_(std::make_shared<Shared>()) {
  thread_ = std::thread(Run, shared_, function, context);
}

EventPump::~EventPump() { Stop(); }

void EventPump::Push(Shared& shared, const LinkEvent& event) {
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (shared.stopping) return;
  shared.queue.push_back(event);
  shared.wake.notify_one();
}

void EventPump::Push(const LinkEvent& event) { Push(*shared_, event); }

std::function<void(const LinkEvent&)> EventPump::Sink() const {
  return [shared = shared_](const LinkEvent& event) { Push(*shared, event); };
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
                    void* context) {
  std::unique_lock<std::mutex> lock(shared->mutex);
  for (;;) {
    shared->wake.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
    if (shared->stopping) break;
    LinkEvent event = shared->queue.front();
    shared->queue.pop_front();
    lock.unlock();
    if (function) function(EventFlags(event), event.params[0], event.params[1], context);
    lock.lock();
  }
}

}  // namespace brelm
