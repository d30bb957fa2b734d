// TCP sockets with bounded waits. Every wait for progress has a time limit, so
// a peer that stops reading or writing is noticed instead of hanging a thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/sockets.h"

namespace ptpip {

enum class IoStatus { kOk, kClosed, kTimeout, kError };

// Waits below this many milliseconds; negative: no limit.
using Millis = int;

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { Close(); }
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Ends both directions; a thread blocked on the socket returns. The
  // descriptor stays open until Close, so it cannot be reused meanwhile.
  void Shutdown() const;
  void Close();

 private:
  int fd_ = -1;
};

// Sends every byte of the vectors; waits at most timeout for each bit of
// progress. more: further bytes follow at once (MSG_MORE), so the kernel may
// hold these back to fill its segments.
IoStatus SendAll(int fd, const host::IoSlice* vectors, int count, Millis timeout, bool more = false);
IoStatus SendAll(int fd, const void* data, size_t size, Millis timeout, bool more = false);
// Sends size bytes of file from offset by the kernel's own copy where the
// host has one, with the same waits; kError also when the file ends early.
IoStatus SendFileAll(int fd, intptr_t file, uint64_t offset, uint64_t size, Millis timeout);
// Receives exactly size bytes; the first byte may take firstByteTimeout, each
// later bit of progress timeout.
IoStatus RecvExact(int fd, void* data, size_t size, Millis timeout, Millis firstByteTimeout);
// Takes what bytes wait, up to size, without waiting; kTimeout when none.
IoStatus RecvWaiting(int fd, void* data, size_t size, size_t* received);
// Whether bytes (or the peer's close) wait to be read, without waiting.
bool Readable(int fd);
// Waits at most timeout (negative: no limit) for bytes or the peer's close.
IoStatus WaitReadable(int fd, Millis timeout);

// A connected socket, or an invalid one with a message in error.
Socket ConnectTcp(const std::string& host, uint16_t port, Millis timeout, std::string* error);
// A listening socket; port 0 picks a free one.
Socket ListenTcp(const std::string& address, uint16_t port, std::string* error);
uint16_t LocalPort(int fd);
// Low latency and dead-peer detection on an accepted or connected socket.
void TuneConnection(int fd);

// "host", "host:port", "[v6]" or "[v6]:port"; false for anything else.
bool SplitHostPort(const std::string& text, std::string* host, uint16_t* port);

}  // namespace ptpip
