// One PTP/IP connection: reads packets with bounded allocations and writes
// them with bounded waits.
#pragma once

#include <cstdint>
#include <vector>

#include "packets.h"
#include "socket_io.h"

namespace ptpip {

enum class ReadStatus { kOk, kClosed, kTimeout, kError, kMalformed };

ReadStatus FromIo(IoStatus s);

// A packet as read. Control packets come whole (body); Data and End Data
// come with their transaction id, and their payload stays on the connection
// for ReadPayload, so a payload never needs a buffer of the size it claims.
struct Incoming {
  uint32_t type = 0;
  std::vector<uint8_t> body;
  uint32_t transactionId = 0;  // Data and End Data
  uint32_t payloadSize = 0;    // Data and End Data: bytes still to read
};

class Channel {
 public:
  Channel(Socket socket, Millis ioTimeout) : socket_(std::move(socket)), ioTimeout_(ioTimeout) {}

  // The next packet; the first byte may take firstByteTimeout (negative: no
  // limit), the rest ioTimeout.
  ReadStatus Read(Incoming* in, Millis firstByteTimeout);
  // Up to n bytes of the current payload (n no more than what remains).
  ReadStatus ReadPayload(Incoming* in, void* out, size_t n);
  ReadStatus SkipPayload(Incoming* in);

  IoStatus Send(const std::vector<uint8_t>& packet);
  // A Data or End Data packet with its payload, sent without copying it.
  IoStatus SendData(PacketType type, uint32_t transactionId, const void* payload, uint32_t size);

  bool Readable() const { return ptpip::Readable(socket_.fd()); }
  const Socket& socket() const { return socket_; }
  Millis ioTimeout() const { return ioTimeout_; }

 private:
  Socket socket_;
  Millis ioTimeout_;
};

}  // namespace ptpip
