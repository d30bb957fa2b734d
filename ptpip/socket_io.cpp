#include "socket_io.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "packets.h"

namespace ptpip {
namespace {

// Waits for the events; kTimeout when none came, kError when poll fails.
IoStatus Wait(int fd, short events, Millis timeout) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = ::poll(&p, 1, timeout);
    if (r > 0) return IoStatus::kOk;
    if (r == 0) return IoStatus::kTimeout;
    if (errno != EINTR) return IoStatus::kError;
  }
}

// Resolves node (shown as host) and port for a TCP socket, and gives each
// address a fresh socket until setUp takes one. error keeps what resolving or
// setUp said last; it is cleared once a socket is had.
template <typename SetUp>
Socket FirstUsable(const char* node, const std::string& host, uint16_t port, int flags,
                   std::string* error, SetUp setUp) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  int rc = ::getaddrinfo(node, service.c_str(), &hints, &found);
  if (rc != 0) {
    *error = "cannot resolve " + host + ": " + gai_strerror(rc);
    return Socket();
  }
  Socket result;
  for (addrinfo* a = found; a && !result.valid(); a = a->ai_next) {
    Socket s(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (s.valid() && setUp(s, *a)) result = std::move(s);
  }
  ::freeaddrinfo(found);
  if (result.valid()) error->clear();
  return result;
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void Socket::Shutdown() const {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Socket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

IoStatus SendAll(int fd, const iovec* vectors, int count, Millis timeout, bool more) {
  std::vector<iovec> rest(vectors, vectors + count);
  size_t first = 0;
  while (first < rest.size()) {
    if (rest[first].iov_len == 0) {
      ++first;
      continue;
    }
    msghdr msg{};
    msg.msg_iov = rest.data() + first;
    msg.msg_iovlen = rest.size() - first;
    ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        return errno == EPIPE || errno == ECONNRESET ? IoStatus::kClosed : IoStatus::kError;
      }
      IoStatus w = Wait(fd, POLLOUT, timeout);
      if (w != IoStatus::kOk) return w;
      continue;
    }
    size_t sent = size_t(n);
    while (sent > 0 && first < rest.size()) {
      size_t take = sent < rest[first].iov_len ? sent : rest[first].iov_len;
      rest[first].iov_base = static_cast<uint8_t*>(rest[first].iov_base) + take;
      rest[first].iov_len -= take;
      sent -= take;
      if (rest[first].iov_len == 0) ++first;
    }
  }
  return IoStatus::kOk;
}

IoStatus SendAll(int fd, const void* data, size_t size, Millis timeout, bool more) {
  iovec v{const_cast<void*>(data), size};
  return SendAll(fd, &v, 1, timeout, more);
}

// sendfile cannot be told MSG_NOSIGNAL: while one runs, SIGPIPE is blocked
// in this thread, and one it raised is taken back before unblocking, so a
// peer that leaves mid-transfer is an error and not the end of the process.
class NoPipeSignal {
 public:
  NoPipeSignal() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~NoPipeSignal() {
    if (!alreadyPending_) {
      timespec none{};
      while (sigtimedwait(&pipe_, nullptr, &none) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t pipe_, old_;
  bool alreadyPending_ = false;
};

IoStatus SendFileAll(int fd, int file, uint64_t offset, uint64_t size, Millis timeout) {
  NoPipeSignal noPipeSignal;
  // sendfile has no per-call flag for not blocking: the socket itself must
  // not block, so that a peer that stops reading meets the time-out. Every
  // other call here waits by poll, so the mode changes nothing for them.
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || (!(flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)) {
    return IoStatus::kError;
  }
  off_t at = off_t(offset);
  uint64_t left = size;
  while (left > 0) {
    ssize_t n = ::sendfile(fd, file, &at, size_t(left < (1u << 30) ? left : (1u << 30)));
    if (n > 0) {
      left -= uint64_t(n);
      continue;
    }
    if (n == 0) return IoStatus::kError;  // the file is shorter than it was
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return errno == EPIPE || errno == ECONNRESET ? IoStatus::kClosed : IoStatus::kError;
    }
    IoStatus w = Wait(fd, POLLOUT, timeout);
    if (w != IoStatus::kOk) return w;
  }
  return IoStatus::kOk;
}

IoStatus RecvExact(int fd, void* data, size_t size, Millis timeout, Millis firstByteTimeout) {
  auto* out = static_cast<uint8_t*>(data);
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::recv(fd, out + got, size - got, MSG_DONTWAIT);
    if (n > 0) {
      got += size_t(n);
      continue;
    }
    if (n == 0) return IoStatus::kClosed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return errno == ECONNRESET ? IoStatus::kClosed : IoStatus::kError;
    }
    IoStatus w = Wait(fd, POLLIN, got == 0 ? firstByteTimeout : timeout);
    if (w != IoStatus::kOk) return w;
  }
  return IoStatus::kOk;
}

bool Readable(int fd) { return Wait(fd, POLLIN, 0) == IoStatus::kOk; }

IoStatus WaitReadable(int fd, Millis timeout) { return Wait(fd, POLLIN, timeout); }

Socket ConnectTcp(const std::string& host, uint16_t port, Millis timeout, std::string* error) {
  const std::string where = host + ":" + std::to_string(port);
  *error = "cannot connect to " + where;
  return FirstUsable(host.c_str(), host, port, 0, error, [&](const Socket& s, const addrinfo& a) {
    int flags = ::fcntl(s.fd(), F_GETFL, 0);
    ::fcntl(s.fd(), F_SETFL, flags | O_NONBLOCK);
    int r = ::connect(s.fd(), a.ai_addr, a.ai_addrlen);
    if (r != 0 && errno != EINPROGRESS) return false;
    if (r != 0) {
      IoStatus w = Wait(s.fd(), POLLOUT, timeout);
      if (w == IoStatus::kTimeout) {
        *error = "timed out connecting to " + where;
        return false;
      }
      int soError = 0;
      socklen_t len = sizeof soError;
      if (w != IoStatus::kOk || ::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &soError, &len) != 0 ||
          soError != 0) {
        if (soError) *error += std::string(": ") + std::strerror(soError);
        return false;
      }
    }
    ::fcntl(s.fd(), F_SETFL, flags);
    TuneConnection(s.fd());
    return true;
  });
}

Socket ListenTcp(const std::string& address, uint16_t port, std::string* error) {
  const char* node = address.empty() ? nullptr : address.c_str();
  return FirstUsable(node, address, port, AI_PASSIVE, error, [&](const Socket& s, const addrinfo& a) {
    int on = 1;
    ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(s.fd(), a.ai_addr, a.ai_addrlen) != 0 || ::listen(s.fd(), 16) != 0) {
      *error = "cannot listen on " + address + ":" + std::to_string(port) + ": " +
               std::strerror(errno);
      return false;
    }
    return true;
  });
}

uint16_t LocalPort(int fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
  return 0;
}

void TuneConnection(int fd) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // A peer that vanished without closing (cable pulled, host crashed) is
  // found within about a minute even while the connection idles.
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  int idle = 30, interval = 5, count = 6;
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

bool SplitHostPort(const std::string& text, std::string* host, uint16_t* port) {
  std::string rest;
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos || close == 1) return false;
    *host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
  } else {
    size_t colon = text.find(':');
    if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos) {
      *host = text;  // a bare IPv6 address
      *port = kDefaultPort;
      return true;
    }
    *host = text.substr(0, colon);
    rest = colon == std::string::npos ? std::string() : text.substr(colon);
    if (host->empty()) return false;
  }
  if (rest.empty()) {
    *port = kDefaultPort;
    return true;
  }
  if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6) return false;
  uint32_t value = 0;
  for (size_t i = 1; i < rest.size(); ++i) {
    if (rest[i] < '0' || rest[i] > '9') return false;
    value = value * 10 + uint32_t(rest[i] - '0');
  }
  if (value == 0 || value > 65535) return false;
  *port = uint16_t(value);
  return true;
}

}  // namespace ptpip
