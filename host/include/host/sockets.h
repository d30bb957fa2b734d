// TCP sockets that never block a thread without a time limit, and a waker
// that ends a wait from another thread. Sends and receives never wait;
// every wait goes through WaitSocket or WaitEither.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

// A socket's number. Windows' SOCKET is pointer-sized but its values fit in
// 32 bits, so one type serves both hosts; kNoSocket when none.
using SocketId = int;
inline constexpr SocketId kNoSocket = -1;

// One piece of a gathered send.
struct IoSlice {
  const void* data;
  size_t size;
};

enum class NetResult {
  kOk,          // some bytes moved (the count is returned)
  kWouldBlock,  // nothing can move now; wait and retry
  kClosed,      // the peer closed or reset the connection
  kError,
};

enum class WaitResult { kReady, kTimeout, kError };

// Sends what it can of the slices at once (as many as the system takes in
// one call); *sent bytes.
// more: further bytes follow, so the system may hold these to fill segments.
NetResult SendSome(SocketId s, const IoSlice* slices, int count, bool more, size_t* sent);
// Receives what waits, at most size bytes; kClosed at the peer's end.
NetResult RecvSome(SocketId s, void* data, size_t size, size_t* received);
// Sends size bytes of the file from offset, waiting at most timeoutMs for
// each bit of progress; the system's own copy where it has one. kError also
// when the file ends early; kWouldBlock stands for a time-out.
NetResult SendFileRange(SocketId s, intptr_t file, uint64_t offset, uint64_t size, int timeoutMs);

// Waits for the socket to be readable (or writable); negative: no limit.
WaitResult WaitSocket(SocketId s, bool forWrite, int timeoutMs);
// Whether the peer has closed or reset the connection, without waiting and
// without taking bytes that wait to be read.
bool PeerHasClosed(SocketId s);

void CloseSocket(SocketId s);
// Ends both directions; a thread waiting on the socket returns.
void ShutdownSocket(SocketId s);

// A connected socket (non-blocking), or kNoSocket with the reason in *error.
SocketId ConnectTcp(const std::string& host, uint16_t port, int timeoutMs, std::string* error);
// A listening socket; port 0 picks a free one; empty address: every one.
SocketId ListenTcp(const std::string& address, uint16_t port, std::string* error);
// The next waiting connection (not inherited by child processes) and
// its peer's address without the port; kNoSocket when none waits.
SocketId Accept(SocketId listener, std::string* peerAddress);
uint16_t LocalPort(SocketId s);
// Low latency, and a peer that vanished without closing is found within
// about a minute even while the connection idles.
void TuneConnection(SocketId s);

// This machine's name on the network; "" when it has none.
std::string HostName();

// Ends a WaitEither from another thread. A wake stays pending until Drain.
class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  bool valid() const;
  void Wake();
  void Drain();

 private:
  friend int WaitEither(SocketId, const Waker&, int);
  intptr_t ends_[2];
};

// Waits for s to be readable or the waker to be woken: 1 for the socket, 2
// for the waker (3 for both), 0 on a time-out, -1 on failure.
int WaitEither(SocketId s, const Waker& waker, int timeoutMs);

}  // namespace host
