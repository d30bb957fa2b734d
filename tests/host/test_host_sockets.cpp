#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/sockets.h"

namespace {

// A connected pair over loopback, on a port the system picks.
struct Pair {
  host::SocketId listener = host::kNoSocket, client = host::kNoSocket, server = host::kNoSocket;
  std::string peer;
  Pair() {
    std::string error;
    listener = host::ListenTcp("127.0.0.1", 0, &error);
    if (listener == host::kNoSocket) return;
    client = host::ConnectTcp("127.0.0.1", host::LocalPort(listener), 5000, &error);
    if (host::WaitSocket(listener, false, 5000) == host::WaitResult::kReady) {
      server = host::Accept(listener, &peer);
    }
  }
  ~Pair() {
    for (host::SocketId s : {listener, client, server}) host::CloseSocket(s);
  }
  bool ok() const { return server != host::kNoSocket && client != host::kNoSocket; }
};

// Receives exactly n bytes, waiting as a caller of the layer does.
std::string Receive(host::SocketId s, size_t n) {
  std::string got;
  char buf[4096];
  while (got.size() < n) {
    size_t r = 0;
    host::NetResult res = host::RecvSome(s, buf, std::min(sizeof buf, n - got.size()), &r);
    if (res == host::NetResult::kOk) {
      got.append(buf, r);
    } else if (res != host::NetResult::kWouldBlock ||
               host::WaitSocket(s, false, 5000) != host::WaitResult::kReady) {
      break;
    }
  }
  return got;
}

TEST(HostSockets, GatheredSendArrivesWholeAndInOrder) {
  Pair p;
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.peer, "127.0.0.1");
  host::TuneConnection(p.server);
  std::string big(300000, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
  const std::string head = "head:";
  std::thread reader([&] { EXPECT_EQ(Receive(p.server, head.size() + big.size()), head + big); });
  host::IoSlice slices[2] = {{head.data(), head.size()}, {big.data(), big.size()}};
  size_t done = 0, total = head.size() + big.size();
  while (done < total) {
    // What is left, from the slice the last send stopped in.
    std::vector<host::IoSlice> rest;
    size_t skip = done;
    for (const auto& s : slices) {
      if (skip >= s.size) {
        skip -= s.size;
        continue;
      }
      rest.push_back({static_cast<const char*>(s.data) + skip, s.size - skip});
      skip = 0;
    }
    size_t sent = 0;
    host::NetResult r = host::SendSome(p.client, rest.data(), int(rest.size()), false, &sent);
    if (r == host::NetResult::kOk) {
      done += sent;
    } else {
      ASSERT_EQ(r, host::NetResult::kWouldBlock);
      ASSERT_EQ(host::WaitSocket(p.client, true, 5000), host::WaitResult::kReady);
    }
  }
  reader.join();
}

TEST(HostSockets, ReceiveWithNothingWaitingNeitherBlocksNorFails) {
  Pair p;
  ASSERT_TRUE(p.ok());
  char c;
  size_t n = 0;
  EXPECT_EQ(host::RecvSome(p.server, &c, 1, &n), host::NetResult::kWouldBlock);
  EXPECT_EQ(host::WaitSocket(p.server, false, 50), host::WaitResult::kTimeout);
  EXPECT_FALSE(host::PeerHasClosed(p.server));
}

TEST(HostSockets, ThePeersCloseIsSeen) {
  Pair p;
  ASSERT_TRUE(p.ok());
  host::CloseSocket(p.client);
  p.client = host::kNoSocket;
  ASSERT_EQ(host::WaitSocket(p.server, false, 5000), host::WaitResult::kReady);
  EXPECT_TRUE(host::PeerHasClosed(p.server));
  char c;
  size_t n = 0;
  EXPECT_EQ(host::RecvSome(p.server, &c, 1, &n), host::NetResult::kClosed);
}

TEST(HostSockets, ConnectingWhereNobodyListensFailsWithAReason) {
  std::string error;
  host::SocketId l = host::ListenTcp("127.0.0.1", 0, &error);
  ASSERT_NE(l, host::kNoSocket);
  const uint16_t port = host::LocalPort(l);
  host::CloseSocket(l);
  EXPECT_EQ(host::ConnectTcp("127.0.0.1", port, 5000, &error), host::kNoSocket);
  EXPECT_NE(error.find("cannot connect to 127.0.0.1:" + std::to_string(port)), std::string::npos)
      << error;
  EXPECT_EQ(host::ConnectTcp("no-such-host.invalid", 1, 5000, &error), host::kNoSocket);
  EXPECT_NE(error.find("cannot resolve no-such-host.invalid"), std::string::npos) << error;
}

TEST(HostSockets, APortInUseIsRefused) {
  std::string error;
  host::SocketId a = host::ListenTcp("127.0.0.1", 0, &error);
  ASSERT_NE(a, host::kNoSocket);
  EXPECT_EQ(host::ListenTcp("127.0.0.1", host::LocalPort(a), &error), host::kNoSocket);
  EXPECT_NE(error.find("cannot listen on"), std::string::npos) << error;
  host::CloseSocket(a);
}

TEST(HostWaker, EndsAWaitFromAnotherThreadAndStaysPendingUntilDrained) {
  Pair p;
  ASSERT_TRUE(p.ok());
  host::Waker waker;
  ASSERT_TRUE(waker.valid());
  EXPECT_EQ(host::WaitEither(p.server, waker, 20), 0);
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    waker.Wake();
  });
  EXPECT_EQ(host::WaitEither(p.server, waker, 10000), 2);
  later.join();
  EXPECT_EQ(host::WaitEither(p.server, waker, 0), 2);
  waker.Drain();
  EXPECT_EQ(host::WaitEither(p.server, waker, 0), 0);
  size_t sent = 0;
  host::IoSlice one{"!", 1};
  ASSERT_EQ(host::SendSome(p.client, &one, 1, false, &sent), host::NetResult::kOk);
  EXPECT_EQ(host::WaitEither(p.server, waker, 5000), 1);
}

TEST(HostSockets, ShutdownWakesAWaitingThread) {
  Pair p;
  ASSERT_TRUE(p.ok());
  std::thread waiter([&] {
    EXPECT_EQ(host::WaitSocket(p.server, false, 20000), host::WaitResult::kReady);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  host::ShutdownSocket(p.server);
  waiter.join();
}

}  // namespace
