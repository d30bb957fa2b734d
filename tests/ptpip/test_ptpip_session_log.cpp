// The server's session log: every session's start and end, with the peer and
// the reason it ended, so that a user can see why an initiator was dropped.
#include <mutex>

#include "ptpip_fixture.h"

namespace ptpip_test {
namespace {

using namespace ptpip;

class SessionLog {
 public:
  void Add(const SessionLogEntry& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(e);
  }
  // The entries once one tells of an end (or after a few seconds).
  std::vector<SessionLogEntry> UntilEnd() {
    for (int i = 0; i < 250; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const SessionLogEntry& e : entries_)
          if (!e.started) return entries_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<SessionLogEntry> entries_;
};

// A raw initiator with both connections; false when refused.
bool OpenBoth(RawClient& command, RawClient& events) {
  uint32_t number = command.InitCommand();
  if (!number) return false;
  events.Send(EncodeInitEventRequest(number));
  Incoming in;
  return events.Read(&in) == ReadStatus::kOk && in.type == kInitEventAck;
}

TEST(PtpIpSessionLog, EverySessionsStartAndEndAreLoggedWithThePeerAndTheReason) {
  struct Case {
    const char* what;
    SessionEnd reason;
    std::function<void(RawClient& command, RawClient& events, uint16_t port)> act;
  } cases[] = {
      {"closed", SessionEnd::kClosed, [](RawClient& command, RawClient&, uint16_t) { command.Close(); }},
      {"idle", SessionEnd::kIdle, [](RawClient&, RawClient&, uint16_t) {}},
      {"deadline", SessionEnd::kDeadline,
       [](RawClient& command, RawClient&, uint16_t) {
         command.Send({20, 0, 0, 0});  // a header begun and never finished
       }},
      {"protocol error", SessionEnd::kProtocolError,
       [](RawClient& command, RawClient&, uint16_t) { command.Send(EncodeEmpty(kInitEventAck)); }},
      {"probe unanswered", SessionEnd::kProbeUnanswered,
       [](RawClient& command, RawClient&, uint16_t port) {
         // Past the idle limit with no command, its connection kept busy
         // meanwhile; a newcomer makes the server probe it.
         std::atomic<bool> asked{false};
         std::thread busy([&] {
           for (int i = 0; i < 100 && !asked; ++i) {
             command.Send(EncodeEmpty(kProbeRequest));
             std::this_thread::sleep_for(std::chrono::milliseconds(50));
           }
         });
         std::this_thread::sleep_for(std::chrono::milliseconds(500));
         Connect(port);
         asked = true;
         busy.join();
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    SessionLog log;
    const bool idleCase = c.reason == SessionEnd::kIdle || c.reason == SessionEnd::kProbeUnanswered;
    auto server = StartServer(dir.path(), 1 << 20, 300, std::chrono::milliseconds(30000),
                              [&](ServerOptions& o) {
                                o.sessionIdleTimeout = idleCase ? 300 : 60000;
                                o.onSessionLog = [&log](const SessionLogEntry& e) { log.Add(e); };
                              });
    RawClient command(server->port()), events(server->port());
    ASSERT_TRUE(OpenBoth(command, events)) << c.what;
    c.act(command, events, server->port());
    std::vector<SessionLogEntry> entries = log.UntilEnd();
    ASSERT_GE(entries.size(), 2u) << c.what;
    EXPECT_TRUE(entries[0].started) << c.what;
    EXPECT_EQ(entries[0].peer, "127.0.0.1") << c.what;
    EXPECT_EQ(entries[0].initiatorName, "raw") << c.what;
    EXPECT_NE(entries[0].text.find("127.0.0.1"), std::string::npos) << entries[0].text;
    EXPECT_FALSE(entries[1].started) << c.what;
    EXPECT_EQ(entries[1].connectionNumber, entries[0].connectionNumber) << c.what;
    EXPECT_EQ(entries[1].reason, c.reason) << c.what << ": " << entries[1].text;
    EXPECT_NE(entries[1].text.find(Describe(c.reason)), std::string::npos) << entries[1].text;
  }
}

}  // namespace
}  // namespace ptpip_test
