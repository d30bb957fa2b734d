#include "host/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "../common/fault_point.h"

namespace host {
namespace {

using detail::Fault;
using detail::HostCall;

NetResult FromErrno() {
  if (errno == EAGAIN || errno == EWOULDBLOCK) return NetResult::kWouldBlock;
  return errno == EPIPE || errno == ECONNRESET ? NetResult::kClosed : NetResult::kError;
}

WaitResult Poll(pollfd* fds, nfds_t n, int timeoutMs) {
  for (;;) {
    if (Fault(HostCall::kWait)) return WaitResult::kError;
    int r = ::poll(fds, n, timeoutMs);
    if (r > 0) return WaitResult::kReady;
    if (r == 0) return WaitResult::kTimeout;
    if (errno != EINTR) return WaitResult::kError;
  }
}

// Resolves node (shown as host) and port for a TCP socket, and gives each
// address a fresh socket until setUp takes one. error keeps what resolving or
// setUp said last; it is cleared once a socket is had.
template <typename SetUp>
SocketId FirstUsable(const char* node, const std::string& host, uint16_t port, int flags,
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
    return kNoSocket;
  }
  SocketId result = kNoSocket;
  for (addrinfo* a = found; a && result == kNoSocket; a = a->ai_next) {
    SocketId s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) continue;
    if (setUp(s, *a)) {
      result = s;
    } else {
      ::close(s);
    }
  }
  ::freeaddrinfo(found);
  if (result != kNoSocket) error->clear();
  return result;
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

}  // namespace

NetResult SendSome(SocketId s, const IoSlice* slices, int count, bool more, size_t* sent) {
  // Past the system's limit the rest goes in the next call, and follows at once.
  const int limit = IOV_MAX;
  if (count > limit) {
    count = limit;
    more = true;
  }
  std::vector<iovec> v(size_t(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i) v[size_t(i)] = {const_cast<void*>(slices[i].data), slices[i].size};
  msghdr msg{};
  msg.msg_iov = v.data();
  msg.msg_iovlen = v.size();
  for (;;) {
    if (Fault(HostCall::kSend)) return FromErrno();
    ssize_t n = ::sendmsg(s, &msg, MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0));
    if (n >= 0) {
      *sent = size_t(n);
      return NetResult::kOk;
    }
    if (errno != EINTR) return FromErrno();
  }
}

NetResult RecvSome(SocketId s, void* data, size_t size, size_t* received) {
  for (;;) {
    if (Fault(HostCall::kRecv)) return FromErrno();
    ssize_t n = ::recv(s, data, size, MSG_DONTWAIT);
    if (n > 0) {
      *received = size_t(n);
      return NetResult::kOk;
    }
    if (n == 0) return NetResult::kClosed;
    if (errno != EINTR) return FromErrno();
  }
}

NetResult SendFileRange(SocketId s, intptr_t file, uint64_t offset, uint64_t size, int timeoutMs) {
  NoPipeSignal noPipeSignal;
  // sendfile has no per-call flag for not blocking: the socket itself must
  // not block, so that a peer that stops reading meets the time-out. Every
  // other call here waits by poll, so the mode changes nothing for them.
  int flags = ::fcntl(s, F_GETFL, 0);
  if (flags < 0 || (!(flags & O_NONBLOCK) && ::fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0)) {
    return NetResult::kError;
  }
  off_t at = off_t(offset);
  uint64_t left = size;
  while (left > 0) {
    if (Fault(HostCall::kSend)) return FromErrno();
    ssize_t n = ::sendfile(s, int(file), &at, size_t(left < (1u << 30) ? left : (1u << 30)));
    if (n > 0) {
      left -= uint64_t(n);
      continue;
    }
    if (n == 0) return NetResult::kError;  // the file is shorter than it was
    if (errno == EINTR) continue;
    NetResult r = FromErrno();
    if (r != NetResult::kWouldBlock) return r;
    WaitResult w = WaitSocket(s, true, timeoutMs);
    if (w == WaitResult::kTimeout) return NetResult::kWouldBlock;
    if (w != WaitResult::kReady) return NetResult::kError;
  }
  return NetResult::kOk;
}

WaitResult WaitSocket(SocketId s, bool forWrite, int timeoutMs) {
  pollfd p{s, short(forWrite ? POLLOUT : POLLIN), 0};
  return Poll(&p, 1, timeoutMs);
}

bool PeerHasClosed(SocketId s) {
  pollfd p = {s, POLLRDHUP, 0};
  return s >= 0 && ::poll(&p, 1, 0) > 0;
}

void CloseSocket(SocketId s) {
  if (s >= 0) ::close(s);
}

void ShutdownSocket(SocketId s) {
  if (s >= 0) ::shutdown(s, SHUT_RDWR);
}

SocketId ConnectTcp(const std::string& host, uint16_t port, int timeoutMs, std::string* error) {
  const std::string where = host + ":" + std::to_string(port);
  *error = "cannot connect to " + where;
  return FirstUsable(host.c_str(), host, port, 0, error, [&](SocketId s, const addrinfo& a) {
    int flags = ::fcntl(s, F_GETFL, 0);
    ::fcntl(s, F_SETFL, flags | O_NONBLOCK);
    if (Fault(HostCall::kConnect)) {
      *error += std::string(": ") + std::strerror(errno);
      return false;
    }
    int r = ::connect(s, a.ai_addr, a.ai_addrlen);
    if (r != 0 && errno != EINPROGRESS) return false;
    if (r != 0) {
      WaitResult w = WaitSocket(s, true, timeoutMs);
      if (w == WaitResult::kTimeout) {
        *error = "timed out connecting to " + where;
        return false;
      }
      int soError = 0;
      socklen_t len = sizeof soError;
      if (w != WaitResult::kReady || ::getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &len) != 0 ||
          soError != 0) {
        if (soError) *error += std::string(": ") + std::strerror(soError);
        return false;
      }
    }
    ::fcntl(s, F_SETFL, flags);
    TuneConnection(s);
    return true;
  });
}

SocketId ListenTcp(const std::string& address, uint16_t port, std::string* error) {
  const char* node = address.empty() ? nullptr : address.c_str();
  return FirstUsable(node, address, port, AI_PASSIVE, error, [&](SocketId s, const addrinfo& a) {
    int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (Fault(HostCall::kListen) || ::bind(s, a.ai_addr, a.ai_addrlen) != 0 || ::listen(s, 16) != 0) {
      *error = "cannot listen on " + address + ":" + std::to_string(port) + ": " +
               std::strerror(errno);
      return false;
    }
    return true;
  });
}

SocketId Accept(SocketId listener, std::string* peerAddress) {
  sockaddr_storage from{};
  socklen_t fromLength = sizeof from;
  if (Fault(HostCall::kAccept)) return kNoSocket;
  SocketId s = ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &fromLength,
                         SOCK_CLOEXEC);
  if (s < 0) return kNoSocket;
  char text[INET6_ADDRSTRLEN] = "";
  if (from.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(from).sin_addr, text, sizeof text);
  } else if (from.ss_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(from).sin6_addr, text, sizeof text);
  }
  *peerAddress = text;
  return s;
}

uint16_t LocalPort(SocketId s) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
  return 0;
}

void TuneConnection(SocketId s) {
  int on = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  int idle = 30, interval = 5, count = 6;
  ::setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

Waker::Waker() : ends_{-1, -1} {
  int fds[2];
  if (!Fault(HostCall::kPipe) && ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    ends_[0] = fds[0];
    ends_[1] = fds[1];
  }
}

Waker::~Waker() {
  for (intptr_t fd : ends_) {
    if (fd >= 0) ::close(int(fd));
  }
}

bool Waker::valid() const { return ends_[0] >= 0; }

void Waker::Wake() {
  char c = 1;
  ssize_t ignored = ::write(int(ends_[1]), &c, 1);  // a full pipe is already awake
  (void)ignored;
}

void Waker::Drain() {
  char buf[64];
  while (::read(int(ends_[0]), buf, sizeof buf) > 0) {
  }
}

int WaitEither(SocketId s, const Waker& waker, int timeoutMs) {
  pollfd fds[2] = {{s, POLLIN, 0}, {int(waker.ends_[0]), POLLIN, 0}};
  WaitResult w = Poll(fds, 2, timeoutMs);
  if (w == WaitResult::kTimeout) return 0;
  if (w != WaitResult::kReady) return -1;
  return (fds[0].revents ? 1 : 0) | (fds[1].revents ? 2 : 0);
}

}  // namespace host
