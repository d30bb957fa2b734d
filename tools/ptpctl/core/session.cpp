#include "core/session.h"

#include "core/tool_error.h"

namespace ptpctl {

void EventQueue::Push(const CameraEvent& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (events_.size() >= kMaxQueued) events_.pop_front();
  events_.push_back(event);
  ready_.notify_one();
}

bool EventQueue::Pop(std::chrono::milliseconds timeout, CameraEvent* event) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!ready_.wait_for(lock, timeout, [this] { return !events_.empty(); })) return false;
  *event = events_.front();
  events_.pop_front();
  return true;
}

Session::Session(ptpclass::CPTPClass* library, const ptpclass::CameraModelEntry& entry)
    : library_(library) {
  uint32_t device = 0;
  const int32_t r = library_->OpenSession(&entry, &Session::OnEvent,
                                          reinterpret_cast<uintptr_t>(events_.get()), &device, 0);
  CheckResult(r, "opening a session on the camera");
  if (device == 0) throw ToolError(kExitCameraError, "the camera opened without a device handle");
  device_ = device;
}

Session::~Session() {
  if (!device_) return;
  // A failed close leaves the session to the library's teardown at exit, and
  // the transport may still deliver events: the queue is kept alive for it.
  if (library_->CloseSession(device_) != 0) new std::shared_ptr<EventQueue>(events_);
}

int32_t PTPCLASS_STDCALL Session::OnEvent(uint32_t flags, uint32_t value1, uint32_t value2, uintptr_t userData) {
  auto* queue = reinterpret_cast<EventQueue*>(userData);
  if (!queue) return 0;
  try {
    queue->Push({flags, value1, value2, std::chrono::system_clock::now()});
  } catch (...) {
    // Out of memory on the transport's thread: the event is lost, nothing else.
  }
  return 0;
}

}  // namespace ptpctl
