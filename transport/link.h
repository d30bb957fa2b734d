// A link carries PTP transactions to one camera. The in-process link drives
// the virtual camera directly; PTP/IP and USB links implement the same
// interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "ptpcore/ptp_operation.h"

namespace brelm {

// The operation types every layer shares; the transport's names for them.
using LinkCommand = ptpcore::Command;
using LinkReply = ptpcore::Reply;
using LinkEvent = ptpcore::Event;

class Link {
 public:
  virtual ~Link() = default;
  // One transaction. Incoming data goes to inData, at most capacity bytes; a
  // larger data phase stores what fits and reports its whole size. Returns 0
  // or a transport result (link failure); the PTP code is in reply.
  virtual int32_t Transact(const LinkCommand& command, uint8_t* inData, size_t capacity,
                           LinkReply* reply) = 0;
  // Set once, before the first transaction. From then on the link hands
  // each event to the handler as it arrives (on a thread of its own, or on
  // the thread whose transaction made the camera raise it), until the link
  // is destroyed; nothing waits for a timer to look for events.
  virtual void SetEventHandler(std::function<void(const LinkEvent&)> handler) = 0;
};

}  // namespace brelm
