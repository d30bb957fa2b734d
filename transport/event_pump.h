// The thread on which one session's camera events reach the event function.
// The link wakes it with each event as the event arrives: one hand-off from
// the thread that received the event to the one that delivers it, so an
// event function that calls back into the session never runs on (and never
// blocks) the link's own receiving thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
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
  EventPump(ptpclass::TransportEventFn function, void* context);
  ~EventPump();
  // Queues the event and wakes the pump; dropped once stopping.
  void Push(const LinkEvent& event);
  // A handler for the link that pushes here. It keeps the queue alive, so a
  // link thread that outlives the pump only drops what it hands over.
  std::function<void(const LinkEvent&)> Sink() const;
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
  static void Push(Shared& shared, const LinkEvent& event);
  static void Run(std::shared_ptr<Shared> shared, ptpclass::TransportEventFn function,
                  void* context);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace brelm
