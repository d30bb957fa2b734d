// The transport's PTP/IP initiator against a hostile responder: what the
// responder sends on the command and on the event connection comes from the
// fuzzer; the initiator connects and runs a few transactions.
#include <fuzzer/FuzzedDataProvider.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "initiator.h"
#include "socket_exchange.h"
#include "socket_io.h"

namespace {

constexpr int kLimitMs = 3000;

struct Listener {
  ptpip::Socket socket;
  uint16_t port = 0;
};

const Listener& TheListener() {
  static const Listener* listener = [] {
    auto* l = new Listener;
    std::string error;
    l->socket = ptpip::ListenTcp("127.0.0.1", 0, &error);
    if (!l->socket.valid()) {
      std::fprintf(stderr, "listen: %s\n", error.c_str());
      std::abort();
    }
    l->port = ptpip::LocalPort(l->socket.fd());
    // Taking connections never waits: the responder polls for them.
    ::fcntl(l->socket.fd(), F_SETFL, ::fcntl(l->socket.fd(), F_GETFL) | O_NONBLOCK);
    return l;
  }();
  return *listener;
}

int AcceptNow(int listener) {
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

// The responder: the first connection gets the command bytes, the second the
// event bytes; each is written while whatever the initiator sends is read.
// Ends when told that the initiator is gone.
void Respond(int listener, int stop, std::vector<uint8_t> commandBytes, std::vector<uint8_t> eventBytes) {
  fuzzsupport::Exchange exchanges[2];
  exchanges[0].out = std::move(commandBytes);
  exchanges[1].out = std::move(eventBytes);
  int accepted = 0;
  for (;;) {
    pollfd fds[4];
    int n = 0;
    fds[n++] = {stop, POLLIN, 0};
    if (accepted < 2) fds[n++] = {listener, POLLIN, 0};
    for (fuzzsupport::Exchange& e : exchanges) {
      if (e.fd < 0 || e.peerClosed) continue;
      if (!e.writeClosed && e.sent == e.out.size()) {
        ::shutdown(e.fd, SHUT_WR);
        e.writeClosed = true;
      }
      fds[n++] = {e.fd, short(POLLIN | (e.writeClosed ? 0 : POLLOUT)), 0};
    }
    if (::poll(fds, nfds_t(n), kLimitMs) <= 0 || fds[0].revents) break;
    if (accepted < 2 && (fds[1].revents & POLLIN)) {
      int fd = AcceptNow(listener);
      if (fd >= 0) exchanges[accepted++].fd = fd;
    }
    for (fuzzsupport::Exchange& e : exchanges) {
      if (e.fd < 0 || e.peerClosed) continue;
      if (!e.writeClosed) {
        ssize_t w = ::send(e.fd, e.out.data() + e.sent, e.out.size() - e.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) e.sent += size_t(w);
        if (w < 0 && errno != EAGAIN) e.sent = e.out.size();
      }
      uint8_t sink[65536];
      ssize_t r = ::recv(e.fd, sink, sizeof sink, MSG_DONTWAIT);
      if (r == 0 || (r < 0 && errno != EAGAIN)) e.peerClosed = true;
    }
  }
  for (fuzzsupport::Exchange& e : exchanges) fuzzsupport::CloseAtOnce(e.fd);
  // Connections the initiator made that were never taken.
  for (int fd; (fd = AcceptNow(listener)) >= 0;) fuzzsupport::CloseAtOnce(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Listener& listener = TheListener();
  FuzzedDataProvider in(data, size);
  const int transactions = in.ConsumeIntegralInRange<int>(0, 4);
  std::vector<size_t> capacities;
  std::vector<bool> sends;
  for (int i = 0; i < transactions; ++i) {
    capacities.push_back(in.ConsumeIntegralInRange<size_t>(0, 8192));
    sends.push_back(in.ConsumeBool());
  }
  std::vector<uint8_t> events = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 512));
  std::vector<uint8_t> commands = in.ConsumeRemainingBytes<uint8_t>();

  int stop[2];
  if (::pipe2(stop, O_CLOEXEC) != 0) std::abort();
  std::thread responder(Respond, listener.socket.fd(), stop[0], std::move(commands), std::move(events));
  {
    ptpip::InitiatorOptions options;
    options.port = listener.port;
    options.connectTimeout = kLimitMs;
    options.ioTimeout = kLimitMs;
    ptpip::ConnectStatus status;
    std::string error;
    uint32_t reason = 0;
    std::unique_ptr<ptpip::Initiator> initiator = ptpip::Initiator::Connect(options, &status, &error, &reason);
    const std::vector<uint8_t> outgoing(3000, 0x42);
    for (int i = 0; initiator && i < transactions; ++i) {
      ptpcore::Command request;
      request.code = uint16_t(0x1001 + i);
      request.transactionId = uint32_t(i + 1);
      request.paramCount = 3;
      request.hasOutData = sends[i];
      request.outData = outgoing.data();
      request.outSize = outgoing.size();
      // Sized exactly, so a write past the capacity is caught at once.
      std::vector<uint8_t> incoming(capacities[i]);
      ptpcore::Reply reply;
      initiator->Transact(request, incoming.empty() ? nullptr : incoming.data(), incoming.size(), &reply);
      if (reply.stored > incoming.size()) __builtin_trap();
      initiator->PollEvents([](const ptpcore::Event&) {});
    }
  }
  char c = 1;
  if (::write(stop[1], &c, 1) != 1) std::abort();
  responder.join();
  ::close(stop[0]);
  ::close(stop[1]);
  return 0;
}
