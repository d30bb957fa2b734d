// Who gets the camera: connections that dribble or pile up from one address,
// and initiators that hold the camera and fall silent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "ptpip_fixture.h"

namespace ptpip_test {
namespace {

using namespace ptpip;

// A connection to the server from a chosen loopback source address.
std::unique_ptr<Channel> ConnectFrom(const char* source, uint16_t port) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in from{}, to{};
  from.sin_family = to.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  to.sin_port = htons(port);
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(s.fd(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    return nullptr;
  }
  return std::make_unique<Channel>(std::move(s), 2000);
}

// Sends an Init Command Request; whether the camera acknowledged it.
bool Acknowledged(Channel& c) {
  InitCommandRequest r;
  r.name = u"probe";
  c.Send(EncodeInitCommandRequest(r));
  Incoming in;
  return c.Read(&in, 3000) == ReadStatus::kOk && in.type == kInitCommandAck;
}

TEST(PtpIpAdmission, InitRequestSentAByteAtATimeIsCutOff) {
  TempDir dir;
  auto server = StartServer(dir.path());  // 1 s for the first packet, 2 s per bit of progress
  std::unique_ptr<Channel> c = ConnectFrom("127.0.0.1", server->port());
  ASSERT_NE(c, nullptr);
  InitCommandRequest r;
  r.name = u"slow";
  std::vector<uint8_t> packet = EncodeInitCommandRequest(r);
  for (uint8_t byte : packet) {
    if (SendAll(c->socket().fd(), &byte, 1, 1000) != IoStatus::kOk) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Incoming in;
  EXPECT_NE(c->Read(&in, 3000), ReadStatus::kOk);  // closed, never acknowledged
}

TEST(PtpIpAdmission, OneAddressCannotTakeEverySlot) {
  TempDir dir;
  auto server = StartServer(dir.path(), 1 << 20, 2000, std::chrono::milliseconds(30000),
                            [](ServerOptions& o) {
                              o.initTimeout = 10000;  // the silent ones stay for the test
                              o.maxConnectionsPerPeer = 4;
                            });
  std::vector<std::unique_ptr<Channel>> silent;
  for (int i = 0; i < 4; ++i) {
    silent.push_back(ConnectFrom("127.0.0.1", server->port()));
    ASSERT_NE(silent.back(), nullptr);
  }
  std::unique_ptr<Channel> fifth = ConnectFrom("127.0.0.1", server->port());
  ASSERT_NE(fifth, nullptr);
  EXPECT_FALSE(Acknowledged(*fifth));
  std::unique_ptr<Channel> other = ConnectFrom("127.0.0.2", server->port());
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(Acknowledged(*other));
}

// A holder that opened a session and went silent, answering nothing.
TEST(PtpIpAdmission, SilentHolderGivesWayAfterTheIdleTimeOrAFailedProbe) {
  struct Case {
    const char* what;
    Millis idle;
    bool waitForIdle;
  } cases[] = {{"idle time", 300, true}, {"failed probe", -1, false}};
  for (const Case& c : cases) {
    TempDir dir;
    auto server = StartServer(dir.path(), 1 << 20, 2000, std::chrono::milliseconds(30000),
                              [&](ServerOptions& o) { o.sessionIdleTimeout = c.idle; });
    auto holder = Connect(server->port());
    ASSERT_NE(holder, nullptr) << c.what;
    uint32_t id = 0;
    OpenSession(*holder, &id);
    if (c.waitForIdle) std::this_thread::sleep_for(std::chrono::milliseconds(900));
    uint32_t reason = 0;
    auto next = Connect(server->port(), &reason);
    EXPECT_NE(next, nullptr) << c.what << ": Init Fail " << reason;
    bool linkOk = true;
    RunOp(*holder, &id, 0x1004, {}, nullptr, nullptr, &linkOk);
    EXPECT_FALSE(linkOk) << c.what << ": the old session goes on";
  }
}

}  // namespace
}  // namespace ptpip_test
