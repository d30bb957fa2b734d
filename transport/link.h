// A link carries PTP transactions to one camera. The in-process link drives
// the virtual camera directly; PTP/IP and USB links implement the same
// interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace brelm {

struct LinkCommand {
  uint16_t code = 0;
  uint32_t sessionId = 0;
  uint32_t transactionId = 0;
  uint32_t params[5] = {};
  uint32_t paramCount = 0;
  const uint8_t* outData = nullptr;  // the data phase to the camera, when hasOutData
  size_t outSize = 0;
  bool hasOutData = false;
};

struct LinkReply {
  uint16_t code = 0;
  uint32_t params[5] = {};
  uint32_t paramCount = 0;
  uint64_t dataSize = 0;  // what the camera sent in its data phase
  size_t stored = 0;      // what of it went into the caller's buffer
};

struct LinkEvent {
  uint16_t code = 0;
  uint32_t transactionId = 0;
  uint32_t params[3] = {};
};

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
