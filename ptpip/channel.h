// One PTP/IP connection: reads packets with bounded allocations and writes
// them with bounded waits, over any byte stream.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "byte_stream.h"
#include "packets.h"
#include "socket_io.h"

namespace ptpip {

// kTimeout: nothing arrived in time; kStalled: a packet began but did not
// finish within its limit.
enum class ReadStatus { kOk, kClosed, kTimeout, kStalled, kError, kMalformed };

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
  Channel(std::unique_ptr<ByteStream> stream, Millis ioTimeout);
  Channel(Socket socket, Millis ioTimeout);
  // Bytes that came off the stream before the channel took it over.
  void Preload(const uint8_t* bytes, size_t size);

  // The next packet; the first byte may take firstByteTimeout (negative: no
  // limit), the rest of the header and a control body ioTimeout together, so
  // a peer cannot stretch one packet by sending it a byte at a time.
  ReadStatus Read(Incoming* in, Millis firstByteTimeout);
  // The next packet's header and control body, all within timeout.
  ReadStatus ReadWithin(Incoming* in, Millis timeout);
  // Up to n bytes of the current payload (n no more than what remains).
  ReadStatus ReadPayload(Incoming* in, void* out, size_t n);
  ReadStatus SkipPayload(Incoming* in);

  // more: another packet follows at once (see SendAll).
  IoStatus Send(const std::vector<uint8_t>& packet, bool more = false);
  IoStatus Send(const host::IoSlice* vectors, int count, bool more = false);
  // A Data or End Data packet with its payload, sent without copying it.
  IoStatus SendData(PacketType type, uint32_t transactionId, const void* payload, uint32_t size);
  // The same with the payload taken from a file by the kernel.
  IoStatus SendDataFromFile(PacketType type, uint32_t transactionId, int file, uint64_t offset,
                            uint32_t size);

  // Whether a packet (or the peer's close) waits, without waiting.
  bool Readable() const { return buffered() > 0 || stream_->WaitReadable(0) == IoStatus::kOk; }
  // Bytes already received but not yet handed out.
  size_t buffered() const { return end_ - start_; }
  ByteStream& stream() const { return *stream_; }
  Millis ioTimeout() const { return ioTimeout_; }

 private:
  using Clock = std::chrono::steady_clock;
  ReadStatus ReadRest(Incoming* in, Clock::time_point deadline);
  // At least n bytes (n at most the buffer) in the buffer; each recv takes
  // what the socket has, up to the buffer's room.
  IoStatus Fill(size_t n, Clock::time_point deadline);
  IoStatus FillFirst(Millis timeout);
  void Take(void* out, size_t n);

  std::unique_ptr<ByteStream> stream_;
  Millis ioTimeout_;
  // Headers arrive with the start of their payload in one recv; the rest of
  // a large payload goes straight to the reader's memory.
  std::unique_ptr<uint8_t[]> buffer_;
  size_t start_ = 0, end_ = 0;
};

}  // namespace ptpip
