// The thread on which one session's camera events reach the event function.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "link.h"
#include "ptpclass/transport.h"

namespace brelm {

// Flags handed to the event function: the PTP event code in the low 16 bits,
// bit 16 for "a camera event", and the bit that releases a parked chunked
// read when the camera ended such a read (CancelTransaction).
using ptpclass::kEventFromCamera;
inline constexpr uint32_t kEventReleasesChunkedRead = ptpclass::kEventReleasesParkedLock;

uint32_t EventFlags(const LinkEvent& event);

class EventPump {
 public:
  EventPump(ptpclass::TransportEventFn function, void* context, Link* link);
  ~EventPump();
  void Push(const LinkEvent& event);
  // No call of the event function happens after Stop returns (unless Stop is
  // called from that function itself, which then is the last).
  void Stop();

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<LinkEvent> queue;
    bool stopping = false;
  };
  static void Run(std::shared_ptr<Shared> shared, ptpclass::TransportEventFn function,
                  void* context, Link* link);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace brelm
