#include "socket_exchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <thread>

namespace fuzzsupport {

void RunExchanges(std::vector<Exchange*> exchanges, int limitMs) {
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<Exchange*> active;
    for (Exchange* e : exchanges) {
      if (e->fd < 0 || e->peerClosed) continue;
      if (!e->writeClosed && e->sent == e->out.size()) {
        ::shutdown(e->fd, SHUT_WR);
        e->writeClosed = true;
      }
      short events = POLLIN;
      if (!e->writeClosed) events |= POLLOUT;
      fds.push_back({e->fd, events, 0});
      active.push_back(e);
    }
    if (fds.empty()) return;
    int r = ::poll(fds.data(), fds.size(), limitMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    for (size_t i = 0; i < fds.size(); ++i) {
      Exchange* e = active[i];
      if (fds[i].revents & POLLOUT) {
        ssize_t n = ::send(e->fd, e->out.data() + e->sent, e->out.size() - e->sent,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) e->sent += size_t(n);
        if (n < 0 && errno != EAGAIN && errno != EINTR) e->sent = e->out.size();  // peer gone
      }
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        uint8_t sink[65536];
        ssize_t n = ::recv(e->fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) e->peerClosed = true;
      }
    }
  }
}

int ConnectLoopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A loaded machine may be short of ports or of room in the backlog for a moment.
  for (int attempt = 0;; ++attempt) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (attempt == 50) {
      std::fprintf(stderr, "cannot connect to port %u: %s\n", unsigned(port), std::strerror(error));
      std::abort();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void CloseAtOnce(int fd) {
  if (fd < 0) return;
  linger abort{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(fd);
}

std::vector<uint8_t> ReadPacket(int fd, int limitMs) {
  std::vector<uint8_t> packet;
  size_t want = 8;
  while (packet.size() < want) {
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, limitMs) <= 0) break;
    uint8_t byte[2048];
    ssize_t n = ::recv(fd, byte, want - packet.size() < sizeof byte ? want - packet.size() : sizeof byte, 0);
    if (n <= 0) break;
    packet.insert(packet.end(), byte, byte + n);
    if (packet.size() >= 8 && want == 8) {
      uint32_t length = uint32_t(packet[0]) | uint32_t(packet[1]) << 8 | uint32_t(packet[2]) << 16 |
                        uint32_t(packet[3]) << 24;
      if (length > 8 && length <= 2048) want = length;
    }
  }
  return packet;
}

size_t ThreadCount() {
  size_t n = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
       it.increment(error)) {
    ++n;
  }
  return n;
}

void WaitForThreads(size_t count, int limitMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (ThreadCount() > count && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

}  // namespace fuzzsupport
