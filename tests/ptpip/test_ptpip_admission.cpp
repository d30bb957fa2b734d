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

// The connection number an Init Command Request on c got; 0 when refused.
uint32_t ConnectionNumber(Channel& c) {
  InitCommandRequest r;
  r.name = u"numbered";
  c.Send(EncodeInitCommandRequest(r));
  Incoming in;
  InitCommandAck ack;
  if (c.Read(&in, 3000) != ReadStatus::kOk || in.type != kInitCommandAck ||
      !ParseInitCommandAck(in.body.data(), in.body.size(), &ack)) {
    return 0;
  }
  return ack.connectionNumber;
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
    if (c->stream().Send(&byte, 1, 1000) != IoStatus::kOk) break;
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
  // A fifth that dribbles too finds no room; one with a whole request would.
  std::unique_ptr<Channel> fifth = ConnectFrom("127.0.0.1", server->port());
  ASSERT_NE(fifth, nullptr);
  const uint8_t byte = 0;
  fifth->stream().Send(&byte, 1, 2000);
  Incoming in;
  EXPECT_NE(fifth->Read(&in, 3000), ReadStatus::kOk);
  std::unique_ptr<Channel> other = ConnectFrom("127.0.0.2", server->port());
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(Acknowledged(*other));
}

// Peers that send a byte and reconnect as soon as they are dropped keep every
// slot for connections that have not said who they are; an initiator that
// sends its whole Init Command Request at once still gets in, every time.
TEST(PtpIpAdmission, DribblingPeersThatReconnectDoNotLockOutAnInitiator) {
  struct Case {
    const char* what;
    std::vector<std::string> dribblers;
    const char* initiator;
  } cases[] = {
      {"4 from the initiator's address", std::vector<std::string>(4, "127.0.0.1"), "127.0.0.1"},
      {"16 over four other addresses",
       {"127.0.0.2", "127.0.0.2", "127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.3", "127.0.0.3",
        "127.0.0.3", "127.0.0.4", "127.0.0.4", "127.0.0.4", "127.0.0.4", "127.0.0.5", "127.0.0.5",
        "127.0.0.5", "127.0.0.5"},
       "127.0.0.6"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto server = StartServer(dir.path(), 1 << 20, 2000, std::chrono::milliseconds(30000),
                              [](ServerOptions& o) {
                                o.initTimeout = 10000;  // the dribblers stay unless pushed out
                                o.maxConnectionsPerPeer = 4;
                              });
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread dribblers([&] {
      std::vector<std::unique_ptr<Channel>> slots(c.dribblers.size());
      const uint8_t byte = 0;
      while (!stop) {
        for (size_t i = 0; i < slots.size(); ++i) {
          Incoming in;
          if (slots[i] && slots[i]->Readable()) slots[i].reset();  // dropped by the server
          if (slots[i]) continue;
          slots[i] = ConnectFrom(c.dribblers[i].c_str(), server->port());
          if (slots[i]) slots[i]->stream().Send(&byte, 1, 1000);
        }
        ++rounds;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    while (rounds < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int served = 0;
    for (int i = 0; i < 6; ++i) {
      std::unique_ptr<Channel> initiator = ConnectFrom(c.initiator, server->port());
      served += initiator && Acknowledged(*initiator);
    }
    stop = true;
    dribblers.join();
    EXPECT_EQ(served, 6) << c.what;
  }
}

// The event connection joins only the command connection it belongs to: its
// number cannot be guessed, and a peer elsewhere that has it is refused.
TEST(PtpIpAdmission, AnEventConnectionOnlyJoinsItsOwnInitiator) {
  TempDir dir;
  auto server = StartServer(dir.path());
  std::vector<uint32_t> numbers;
  for (int i = 0; i < 6; ++i) {
    std::unique_ptr<Channel> c = ConnectFrom("127.0.0.1", server->port());
    ASSERT_NE(c, nullptr);
    uint32_t number = 0;
    for (int attempt = 0; attempt < 50 && !number; ++attempt) {  // once the last one has left
      number = ConnectionNumber(*c);
      if (!number) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        c = ConnectFrom("127.0.0.1", server->port());
      }
    }
    ASSERT_NE(number, 0u);
    numbers.push_back(number);
  }
  int steps = 0;
  for (size_t i = 1; i < numbers.size(); ++i) steps += numbers[i] == numbers[i - 1] + 1;
  EXPECT_LT(steps, 5) << "connection numbers count up";

  std::unique_ptr<Channel> victim = ConnectFrom("127.0.0.1", server->port());
  ASSERT_NE(victim, nullptr);
  uint32_t number = 0;
  for (int attempt = 0; attempt < 50 && !number; ++attempt) {
    number = ConnectionNumber(*victim);
    if (!number) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      victim = ConnectFrom("127.0.0.1", server->port());
    }
  }
  ASSERT_NE(number, 0u);
  std::unique_ptr<Channel> thief = ConnectFrom("127.0.0.2", server->port());
  ASSERT_NE(thief, nullptr);
  thief->Send(EncodeInitEventRequest(number));
  Incoming in;
  ASSERT_EQ(thief->Read(&in, 3000), ReadStatus::kOk);
  EXPECT_EQ(in.type, uint32_t(kInitFail)) << "another address took the event connection";
  std::unique_ptr<Channel> events = ConnectFrom("127.0.0.1", server->port());
  ASSERT_NE(events, nullptr);
  events->Send(EncodeInitEventRequest(number));
  ASSERT_EQ(events->Read(&in, 3000), ReadStatus::kOk);
  EXPECT_EQ(in.type, uint32_t(kInitEventAck));
}

// A holder that opened a session and then sent no command past the idle
// limit gives way: to the idle time itself, or to a probe it leaves
// unanswered while it keeps its command connection busy with probes of its
// own.
TEST(PtpIpAdmission, SilentHolderGivesWayAfterTheIdleTimeOrAFailedProbe) {
  struct Case {
    const char* what;
    bool keepsConnectionBusy;
  } cases[] = {{"idle time", false}, {"failed probe", true}};
  for (const Case& c : cases) {
    TempDir dir;
    auto server = StartServer(dir.path(), 1 << 20, 2000, std::chrono::milliseconds(30000),
                              [&](ServerOptions& o) { o.sessionIdleTimeout = 300; });
    RawClient command(server->port()), events(server->port());
    const uint32_t number = command.InitCommand();
    ASSERT_NE(number, 0u) << c.what;
    events.Send(EncodeInitEventRequest(number));
    Incoming in;
    ASSERT_EQ(events.Read(&in), ReadStatus::kOk) << c.what;
    ASSERT_EQ(in.type, uint32_t(kInitEventAck)) << c.what;
    // Past the idle limit; probes of its own keep the connection from timing out.
    for (int i = 0; i < 9; ++i) {
      if (c.keepsConnectionBusy) command.Send(EncodeEmpty(kProbeRequest));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    uint32_t reason = 0;
    auto next = Connect(server->port(), &reason);
    EXPECT_NE(next, nullptr) << c.what << ": Init Fail " << reason;
    // Past the answers to its own probes, the connection ends.
    ReadStatus last = ReadStatus::kOk;
    for (int i = 0; i < 20 && last == ReadStatus::kOk; ++i) last = command.Read(&in);
    EXPECT_EQ(last, ReadStatus::kClosed) << c.what << ": the old session goes on";
  }
}

// A holder that never answers a probe (as some initiators do) but is at work
// or sent a command within the idle limit keeps the camera; the newcomer is
// told the camera is busy.
TEST(PtpIpAdmission, AHolderThatIgnoresProbesKeepsTheCameraWhileAtWork) {
  struct Case {
    const char* what;
    bool downloading;
  } cases[] = {{"idle within the limit", false}, {"mid-download", true}};
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("BIG.JPG", Pattern(8u << 20));
    auto server = StartServer(dir.path());
    auto holder = Connect(server->port());  // nobody polls its events: probes go unanswered
    ASSERT_NE(holder, nullptr) << c.what;
    uint32_t id = 0;
    OpenSession(*holder, &id);
    std::vector<uint32_t> handles = Handles(*holder, &id);
    ASSERT_EQ(handles.size(), 1u) << c.what;
    std::atomic<bool> newcomerAnswered{false};
    std::atomic<int> failedPieces{0};
    std::thread download;
    if (c.downloading) {
      // Piece by piece with a pause between, as an initiator that stores
      // each piece does: most of the time no operation runs.
      download = std::thread([&] {
        uint32_t offset = 0;
        for (int after = 0; after < 4; after += newcomerAnswered ? 1 : 0) {
          bool linkOk = true;
          ptpcore::Reply r = RunOp(*holder, &id, 0x101B, {handles[0], offset, 65536}, nullptr,
                                   nullptr, &linkOk);
          if (!linkOk || r.code != ptpcore::rc::kOK) {
            ++failedPieces;
            return;
          }
          offset = (offset + 65536) % (8u << 20);
          std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    uint32_t reason = 0;
    auto next = Connect(server->port(), &reason);
    newcomerAnswered = true;
    if (download.joinable()) download.join();
    EXPECT_EQ(next, nullptr) << c.what;
    EXPECT_EQ(reason, kFailBusy) << c.what;
    EXPECT_EQ(failedPieces, 0) << c.what;
    bool linkOk = true;
    EXPECT_EQ(RunOp(*holder, &id, 0x1001, {}, nullptr, nullptr, &linkOk).code, ptpcore::rc::kOK)
        << c.what;
    EXPECT_TRUE(linkOk) << c.what << ": the holder lost the camera";
  }
}

}  // namespace
}  // namespace ptpip_test
