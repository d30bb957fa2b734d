// The bytes one PTP/IP connection carries, in and out, apart from how they
// travel. The protocol code (channel, server, initiator) only ever sees this;
// a socket is one kind, memory (for fuzzing) another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/sockets.h"
#include "socket_io.h"

namespace ptpip {

class ByteStream {
 public:
  virtual ~ByteStream() = default;

  // Takes what bytes wait, up to size, without waiting: kTimeout when none,
  // kClosed at the peer's end.
  virtual IoStatus ReceiveWaiting(void* data, size_t size, size_t* received) = 0;
  // Waits at most timeout (negative: no limit) for bytes or the peer's end.
  virtual IoStatus WaitReadable(Millis timeout) = 0;
  // Waits for bytes (or the peer's end) or waker: 1 for bytes, 2 for the
  // waker (3 for both), 0 on a time-out, -1 on failure.
  virtual int WaitEither(const host::Waker& waker, Millis timeout) = 0;
  // Every byte of the slices; at most timeout for each bit of progress.
  // more: further bytes follow at once.
  virtual IoStatus Send(const host::IoSlice* slices, int count, Millis timeout, bool more) = 0;
  // size bytes of an open file from offset; kError also when the file ends early.
  virtual IoStatus SendFile(intptr_t file, uint64_t offset, uint64_t size, Millis timeout) = 0;
  // Whether the peer has gone, without taking bytes that wait.
  virtual bool PeerHasClosed() = 0;
  // Ends both directions from any thread; a thread waiting on the stream returns.
  virtual void Shutdown() = 0;

  IoStatus Send(const void* data, size_t size, Millis timeout, bool more = false) {
    host::IoSlice slice{data, size};
    return Send(&slice, 1, timeout, more);
  }
};

// A connected TCP socket as a byte stream.
class SocketStream final : public ByteStream {
 public:
  explicit SocketStream(Socket socket) : socket_(std::move(socket)) {}

  IoStatus ReceiveWaiting(void* data, size_t size, size_t* received) override;
  IoStatus WaitReadable(Millis timeout) override;
  int WaitEither(const host::Waker& waker, Millis timeout) override;
  IoStatus Send(const host::IoSlice* slices, int count, Millis timeout, bool more) override;
  IoStatus SendFile(intptr_t file, uint64_t offset, uint64_t size, Millis timeout) override;
  bool PeerHasClosed() override;
  void Shutdown() override;

  const Socket& socket() const { return socket_; }

 private:
  Socket socket_;
};

}  // namespace ptpip
