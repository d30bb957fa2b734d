// An open session on one camera: opened in the constructor, closed in the
// destructor. Camera events arrive on the transport's thread and wait in a
// queue until the command takes them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "ptpclass/cptpclass.h"
#include "ptpclass/results.h"

namespace ptpctl {

struct CameraEvent {
  uint32_t flags = 0;
  uint32_t value1 = 0;
  uint32_t value2 = 0;
  std::chrono::system_clock::time_point received;

  // The transport marks the camera's own events; their low half is the PTP event code.
  bool fromCamera() const { return (flags & ptpclass::kEventFromCamera) != 0; }
  uint16_t code() const { return uint16_t(flags & 0xFFFF); }
};

class EventQueue {
 public:
  void Push(const CameraEvent& event);
  // Waits up to timeout for an event; false when none came.
  bool Pop(std::chrono::milliseconds timeout, CameraEvent* event);

 private:
  static constexpr size_t kMaxQueued = 4096;  // a flooding camera drops the oldest
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<CameraEvent> events_;
};

class Session {
 public:
  Session(ptpclass::CPTPClass* library, const ptpclass::CameraModelEntry& entry);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  ptpclass::CPTPClass* library() const { return library_; }
  uint32_t device() const { return device_; }
  EventQueue& events() { return *events_; }

 private:
  static int32_t PTPCLASS_STDCALL OnEvent(uint32_t flags, uint32_t value1, uint32_t value2, uintptr_t userData);

  ptpclass::CPTPClass* library_;
  uint32_t device_ = 0;
  // Shared so that it can outlive a session whose close failed.
  std::shared_ptr<EventQueue> events_ = std::make_shared<EventQueue>();
};

}  // namespace ptpctl
