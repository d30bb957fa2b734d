/*
 * Builds whole transfers from host calls that may move only part of the bytes. The send and
 * receive loops try the call first, wait on the descriptor only when it would block, then try
 * again from where they stopped. Their time-outs bound each wait, not the whole transfer, so a
 * peer that keeps making progress may take longer. Host results are reduced to IoStatus on the way
 * out. Socket owns its descriptor, while the free functions only borrow one.
 */
#include "socket_io.h"

#include <vector>

#include "host/sockets.h"
#include "packets.h"

namespace ptpip {
namespace {

IoStatus FromWait(host::WaitResult w) {
  if (w == host::WaitResult::kReady) return IoStatus::kOk;
  return w == host::WaitResult::kTimeout ? IoStatus::kTimeout : IoStatus::kError;
}

// A call that would block maps to kTimeout, so RecvWaiting reports kTimeout at once when nothing
// has arrived.
IoStatus FromNet(host::NetResult r) {
  switch (r) {
    case host::NetResult::kOk: return IoStatus::kOk;
    case host::NetResult::kWouldBlock: return IoStatus::kTimeout;
    case host::NetResult::kClosed: return IoStatus::kClosed;
    case host::NetResult::kError: break;
  }
  return IoStatus::kError;
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this check a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// Leaves fd_ set, so the descriptor still has to be closed afterwards.
void Socket::Shutdown() const {
  if (fd_ >= 0) host::ShutdownSocket(fd_);
}

void Socket::Close() {
  if (fd_ >= 0) host::CloseSocket(fd_);
  fd_ = -1;
}

IoStatus SendAll(int fd, const host::IoSlice* vectors, int count, Millis timeout, bool more) {
  // A copy, because partial sends advance the slices and the caller's array is const.
  std::vector<host::IoSlice> rest(vectors, vectors + count);
  size_t first = 0;
  while (first < rest.size()) {
    // The loop below advances by bytes sent, so an empty slice at the end would never be passed.
    if (rest[first].size == 0) {
      ++first;
      continue;
    }
    size_t sent = 0;
    host::NetResult r = host::SendSome(fd, rest.data() + first, int(rest.size() - first), more, &sent);
    if (r == host::NetResult::kWouldBlock) {
      IoStatus w = FromWait(host::WaitSocket(fd, true, timeout));
      if (w != IoStatus::kOk) return w;
      continue;
    }
    if (r != host::NetResult::kOk) return FromNet(r);
    // With slices of 12 and 100 bytes and 50 sent, the first is used up and the second resumes at
    // byte 38 with 62 left.
    while (sent > 0 && first < rest.size()) {
      size_t take = sent < rest[first].size ? sent : rest[first].size;
      rest[first].data = static_cast<const uint8_t*>(rest[first].data) + take;
      rest[first].size -= take;
      sent -= take;
      if (rest[first].size == 0) ++first;
    }
  }
  return IoStatus::kOk;
}

IoStatus SendAll(int fd, const void* data, size_t size, Millis timeout, bool more) {
  host::IoSlice v{data, size};
  return SendAll(fd, &v, 1, timeout, more);
}

IoStatus SendFileAll(int fd, intptr_t file, uint64_t offset, uint64_t size, Millis timeout) {
  return FromNet(host::SendFileRange(fd, file, offset, size, timeout));
}

IoStatus RecvExact(int fd, void* data, size_t size, Millis timeout, Millis firstByteTimeout) {
  auto* out = static_cast<uint8_t*>(data);
  size_t got = 0;
  while (got < size) {
    size_t n = 0;
    host::NetResult r = host::RecvSome(fd, out + got, size - got, &n);
    if (r == host::NetResult::kOk) {
      got += n;
      continue;
    }
    if (r != host::NetResult::kWouldBlock) return FromNet(r);
    // Until the first byte arrives the wait may differ, so a long idle time can precede a packet
    // that must then keep moving.
    IoStatus w = FromWait(host::WaitSocket(fd, false, got == 0 ? firstByteTimeout : timeout));
    if (w != IoStatus::kOk) return w;
  }
  return IoStatus::kOk;
}

IoStatus RecvWaiting(int fd, void* data, size_t size, size_t* received) {
  return FromNet(host::RecvSome(fd, data, size, received));
}

bool Readable(int fd) { return host::WaitSocket(fd, false, 0) == host::WaitResult::kReady; }

IoStatus WaitReadable(int fd, Millis timeout) { return FromWait(host::WaitSocket(fd, false, timeout)); }

Socket ConnectTcp(const std::string& host, uint16_t port, Millis timeout, std::string* error) {
  return Socket(host::ConnectTcp(host, port, timeout, error));
}

Socket ListenTcp(const std::string& address, uint16_t port, std::string* error) {
  return Socket(host::ListenTcp(address, port, error));
}

uint16_t LocalPort(int fd) { return host::LocalPort(fd); }

void TuneConnection(int fd) { host::TuneConnection(fd); }

// On false, *host may already have been overwritten.
bool SplitHostPort(const std::string& text, std::string* host, uint16_t* port) {
  std::string rest;
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos || close == 1) return false;
    *host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
  } else {
    // Two colons mean the text has no port, so an IPv6 address needs brackets to carry one, as in
    // "[::1]:8080".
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
  // A colon and one to five digits: value stays at or below 99999 and cannot overflow before the
  // range check.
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
