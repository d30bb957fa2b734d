// Winsock. Every socket is non-blocking from its creation (Windows has no
// per-call MSG_DONTWAIT), not inherited by child processes, and waited for
// with select. A local shutdown does not end a select on every Windows (nor
// under Wine), so waits run in slices and end early for a socket shut down
// meanwhile. The waker is a UDP socket connected to itself, so that one
// select covers both it and the socket.
#include "host/sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <vector>

#include "../common/fault_point.h"
#include "host/files.h"

namespace host {
namespace {

using detail::Fault;
using detail::HostCall;

SOCKET S(SocketId s) { return SOCKET(unsigned(s)); }
SocketId Id(SOCKET s) { return s == INVALID_SOCKET ? kNoSocket : SocketId(s); }

bool Started() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

NetResult FromLastError() {
  switch (::WSAGetLastError()) {
    case WSAEWOULDBLOCK: return NetResult::kWouldBlock;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAESHUTDOWN:
    case WSAENETRESET: return NetResult::kClosed;
    default: return NetResult::kError;
  }
}

// The same words as the POSIX hosts give for the failures a user meets.
std::string ErrorText(int code) {
  switch (code) {
    case WSAECONNREFUSED: return "Connection refused";
    case WSAETIMEDOUT: return "Connection timed out";
    case WSAEHOSTUNREACH: return "No route to host";
    case WSAENETUNREACH: return "Network is unreachable";
    case WSAEADDRINUSE: return "Address already in use";
    case WSAEADDRNOTAVAIL: return "Cannot assign requested address";
    case WSAEACCES: return "Permission denied";
    default: return "error " + std::to_string(code);
  }
}

void Prepare(SOCKET s) {
  u_long on = 1;
  ::ioctlsocket(s, FIONBIO, &on);
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
}

// Sockets shut down and not yet closed.
std::mutex shutMutex;
std::set<SocketId>& ShutSockets() {
  static auto* s = new std::set<SocketId>;  // never destroyed: used until exit
  return *s;
}
bool IsShut(SocketId s) {
  std::lock_guard<std::mutex> lock(shutMutex);
  return ShutSockets().count(s) != 0;
}

constexpr int kSliceMs = 100;

// Runs select(sets) in slices until it reports, the time runs out, or s is
// shut down (which counts as ready, as a POSIX poll would report it).
template <typename Select>
int SlicedSelect(SocketId s, int timeoutMs, Select select) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int slice = kSliceMs;
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now()).count();
      slice = int(std::clamp<long long>(left, 0, kSliceMs));
    }
    if (IsShut(s)) return -2;
    timeval t{slice / 1000, (slice % 1000) * 1000};
    int r = select(&t);
    if (r != 0) return r;
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) return IsShut(s) ? -2 : 0;
  }
}

template <typename SetUp>
SocketId FirstUsable(const char* node, const std::string& host, uint16_t port, int flags,
                     std::string* error, SetUp setUp) {
  if (!Started()) {
    *error = "cannot start Windows sockets";
    return kNoSocket;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  int rc = ::getaddrinfo(node, service.c_str(), &hints, &found);
  if (rc != 0) {
    *error = "cannot resolve " + host + ": " + (rc == WSAHOST_NOT_FOUND || rc == EAI_NONAME
                                                    ? std::string("Name or service not known")
                                                    : ErrorText(rc));
    return kNoSocket;
  }
  SocketId result = kNoSocket;
  for (addrinfo* a = found; a && result == kNoSocket; a = a->ai_next) {
    SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    Prepare(s);
    if (setUp(s, *a)) {
      result = Id(s);
    } else {
      ::closesocket(s);
    }
  }
  ::freeaddrinfo(found);
  if (result != kNoSocket) error->clear();
  return result;
}

}  // namespace

// Windows has no MSG_MORE; Nagle is off, so each call goes out as it is.
NetResult SendSome(SocketId s, const IoSlice* slices, int count, bool, size_t* sent) {
  std::vector<WSABUF> v(size_t(count > 0 ? count : 0));
  for (size_t i = 0; i < v.size(); ++i) {
    v[i].buf = static_cast<char*>(const_cast<void*>(slices[i].data));
    v[i].len = ULONG(slices[i].size > 0x40000000 ? 0x40000000 : slices[i].size);
  }
  DWORD n = 0;
  if (Fault(HostCall::kSend)) return FromLastError();
  if (::WSASend(S(s), v.data(), DWORD(v.size()), &n, 0, nullptr, nullptr) != 0) {
    return FromLastError();
  }
  *sent = n;
  return NetResult::kOk;
}

NetResult RecvSome(SocketId s, void* data, size_t size, size_t* received) {
  if (Fault(HostCall::kRecv)) return FromLastError();
  int n = ::recv(S(s), static_cast<char*>(data), int(size > 0x40000000 ? 0x40000000 : size), 0);
  if (n > 0) {
    *received = size_t(n);
    return NetResult::kOk;
  }
  if (n == 0) return NetResult::kClosed;
  return FromLastError();
}

// No system copy that honours a time-out: the file is read piece by piece.
NetResult SendFileRange(SocketId s, intptr_t file, uint64_t offset, uint64_t size, int timeoutMs) {
  File source(file);
  std::vector<uint8_t> piece(256 * 1024);
  NetResult result = NetResult::kOk;
  while (size > 0 && result == NetResult::kOk) {
    size_t want = size < piece.size() ? size_t(size) : piece.size();
    int64_t got = source.ReadAt(piece.data(), want, offset);
    if (got <= 0) {
      result = NetResult::kError;  // the file is shorter than it was
      break;
    }
    size_t done = 0;
    while (done < size_t(got)) {
      IoSlice slice{piece.data() + done, size_t(got) - done};
      size_t n = 0;
      NetResult r = SendSome(s, &slice, 1, false, &n);
      if (r == NetResult::kOk) {
        done += n;
        continue;
      }
      if (r != NetResult::kWouldBlock) {
        result = r;
        break;
      }
      WaitResult w = WaitSocket(s, true, timeoutMs);
      if (w != WaitResult::kReady) {
        result = w == WaitResult::kTimeout ? NetResult::kWouldBlock : NetResult::kError;
        break;
      }
    }
    offset += uint64_t(got);
    size -= uint64_t(got);
  }
  source.Release();  // the caller's
  return result;
}

// A failed connect shows in the exception set, not the write set.
WaitResult WaitSocket(SocketId s, bool forWrite, int timeoutMs) {
  int r = SlicedSelect(s, timeoutMs, [&](timeval* t) {
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(S(s), &ready);
    FD_SET(S(s), &failed);
    return ::select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, &failed, t);
  });
  if (r > 0 || r == -2) return WaitResult::kReady;
  return r == 0 ? WaitResult::kTimeout : WaitResult::kError;
}

bool PeerHasClosed(SocketId s) {
  if (s == kNoSocket || WaitSocket(s, false, 0) != WaitResult::kReady) return false;
  char c;
  int n = ::recv(S(s), &c, 1, MSG_PEEK);
  return n == 0 || (n < 0 && ::WSAGetLastError() != WSAEWOULDBLOCK);
}

void CloseSocket(SocketId s) {
  if (s == kNoSocket) return;
  std::lock_guard<std::mutex> lock(shutMutex);
  ShutSockets().erase(s);
  ::closesocket(S(s));  // under the lock: the number is not reused before it leaves the set
}

void ShutdownSocket(SocketId s) {
  if (s == kNoSocket) return;
  {
    std::lock_guard<std::mutex> lock(shutMutex);
    ShutSockets().insert(s);
  }
  ::shutdown(S(s), SD_BOTH);
}

SocketId ConnectTcp(const std::string& host, uint16_t port, int timeoutMs, std::string* error) {
  const std::string where = host + ":" + std::to_string(port);
  *error = "cannot connect to " + where;
  return FirstUsable(host.c_str(), host, port, 0, error, [&](SOCKET s, const addrinfo& a) {
    if (::connect(s, a.ai_addr, int(a.ai_addrlen)) != 0) {
      if (::WSAGetLastError() != WSAEWOULDBLOCK) {
        *error += ": " + ErrorText(::WSAGetLastError());
        return false;
      }
      WaitResult w = WaitSocket(Id(s), true, timeoutMs);
      if (w == WaitResult::kTimeout) {
        *error = "timed out connecting to " + where;
        return false;
      }
      int soError = 0;
      int len = sizeof soError;
      if (w != WaitResult::kReady ||
          ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len) != 0 ||
          soError != 0) {
        if (soError) *error += ": " + ErrorText(soError);
        return false;
      }
    }
    TuneConnection(Id(s));
    return true;
  });
}

// SO_REUSEADDR would let another program take the port over here; exclusive
// use is the Windows form of what the POSIX hosts get by default.
SocketId ListenTcp(const std::string& address, uint16_t port, std::string* error) {
  const char* node = address.empty() ? nullptr : address.c_str();
  return FirstUsable(node, address, port, AI_PASSIVE, error, [&](SOCKET s, const addrinfo& a) {
    BOOL on = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    if (::bind(s, a.ai_addr, int(a.ai_addrlen)) != 0 || ::listen(s, 16) != 0) {
      *error = "cannot listen on " + address + ":" + std::to_string(port) + ": " +
               ErrorText(::WSAGetLastError());
      return false;
    }
    return true;
  });
}

SocketId Accept(SocketId listener, std::string* peerAddress) {
  sockaddr_storage from{};
  int fromLength = sizeof from;
  if (Fault(HostCall::kAccept)) return kNoSocket;
  SOCKET s = ::accept(S(listener), reinterpret_cast<sockaddr*>(&from), &fromLength);
  if (s == INVALID_SOCKET) return kNoSocket;
  Prepare(s);
  char text[NI_MAXHOST] = "";
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&from), fromLength, text, sizeof text, nullptr, 0,
                    NI_NUMERICHOST) != 0) {
    text[0] = '\0';
  }
  *peerAddress = text;
  return Id(s);
}

uint16_t LocalPort(SocketId s) {
  sockaddr_storage a{};
  int len = sizeof a;
  if (::getsockname(S(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
  return 0;
}

// Windows fixes the probe count (ten); the idle time and interval are ours.
void TuneConnection(SocketId s) {
  BOOL on = TRUE;
  ::setsockopt(S(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  tcp_keepalive k{1, 30000, 5000};
  DWORD ignored = 0;
  ::WSAIoctl(S(s), SIO_KEEPALIVE_VALS, &k, sizeof k, nullptr, 0, &ignored, nullptr, nullptr);
}

std::string HostName() {
  char name[256] = {};
  if (!Started() || ::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

Waker::Waker() : ends_{-1, -1} {
  if (!Started()) return;
  SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return;
  Prepare(s);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::closesocket(s);
    return;
  }
  ends_[0] = intptr_t(s);
}

Waker::~Waker() {
  if (ends_[0] != -1) ::closesocket(SOCKET(ends_[0]));
}

bool Waker::valid() const { return ends_[0] != -1; }

void Waker::Wake() {
  char c = 1;
  ::send(SOCKET(ends_[0]), &c, 1, 0);  // a full queue is already awake
}

void Waker::Drain() {
  char buf[64];
  while (::recv(SOCKET(ends_[0]), buf, sizeof buf, 0) > 0) {
  }
}

int WaitEither(SocketId s, const Waker& waker, int timeoutMs) {
  fd_set ready;
  int r = SlicedSelect(s, timeoutMs, [&](timeval* t) {
    FD_ZERO(&ready);
    FD_SET(S(s), &ready);
    FD_SET(SOCKET(waker.ends_[0]), &ready);
    return ::select(0, &ready, nullptr, nullptr, t);
  });
  if (r == -2) return 1;
  if (r == 0) return 0;
  if (r < 0) return -1;
  return (FD_ISSET(S(s), &ready) ? 1 : 0) | (FD_ISSET(SOCKET(waker.ends_[0]), &ready) ? 2 : 0);
}

}  // namespace host
