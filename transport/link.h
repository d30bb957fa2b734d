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
  // Set before the first transaction; called on any thread.
  virtual void SetEventHandler(std::function<void(const LinkEvent&)> handler) = 0;
  // Time-driven work of the link or camera; called periodically by the
  // session's event thread.
  virtual void Poll() = 0;
};

}  // namespace brelm
