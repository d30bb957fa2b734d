// Plays one side of TCP connections from fuzz bytes: writes what it was
// given while reading (and dropping) whatever the peer sends, so neither side
// can stall the other on full buffers, then waits for the peer to close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzsupport {

struct Exchange {
  int fd = -1;
  std::vector<uint8_t> out;
  size_t sent = 0;
  bool writeClosed = false;
  bool peerClosed = false;
};

// Runs every exchange to its end: all bytes written and the write side shut,
// and the peer's close seen (or a reset). Gives up after limitMs of silence.
void RunExchanges(std::vector<Exchange*> exchanges, int limitMs);

// A connected loopback socket to port; aborts, saying why, when none can be had.
int ConnectLoopback(uint16_t port);
// Closes without leaving the connection in TIME_WAIT: millions of runs
// would otherwise use up the machine's ephemeral ports.
void CloseAtOnce(int fd);

// The first packet the peer sends, read whole within limitMs; bytes read
// past it are lost, so use it only where the peer then waits.
std::vector<uint8_t> ReadPacket(int fd, int limitMs);

// Threads of this process now; waits up to limitMs until no more than
// count are left, so that a server's connection threads have finished their
// work before the run ends (the leak check runs between runs).
size_t ThreadCount();
void WaitForThreads(size_t count, int limitMs);

}  // namespace fuzzsupport
