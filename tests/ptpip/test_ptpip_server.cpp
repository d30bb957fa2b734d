// The server and the transport's PTP/IP link on loopback: the handshake, the
// transactions and events the link carries, and what the server does with
// peers that misbehave.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "ptpip_fixture.h"
#include "ptpip_link.h"
#include "transport_results.h"

namespace ptpip_test {
namespace {

using namespace ptpip;

constexpr size_t kBigFile = 24u << 20;

std::vector<uint8_t> Op(uint16_t code, uint32_t transactionId, std::vector<uint32_t> params = {},
                        uint32_t dataPhase = kNoDataOrDataIn) {
  ptpcore::OperationRequest r;
  r.code = code;
  r.transactionId = transactionId;
  for (uint32_t p : params) r.params[r.paramCount++] = p;
  return EncodeOperationRequest(r, dataPhase);
}

std::vector<uint8_t> DataPacket(PacketType type, uint32_t transactionId,
                                const std::vector<uint8_t>& payload) {
  auto header = EncodeDataHeader(type, transactionId, uint32_t(payload.size()));
  std::vector<uint8_t> p(header.begin(), header.end());
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

// Reads packets until the Operation Response and returns its code (0 when
// the connection ended first).
uint16_t ResponseCode(RawClient& raw) {
  Incoming in;
  while (raw.Read(&in) == ReadStatus::kOk) {
    if (raw.channel().SkipPayload(&in) != ReadStatus::kOk) return 0;
    ptpcore::OperationResponse r;
    if (in.type == kOperationResponse && ParseOperationResponse(in.body.data(), in.body.size(), &r)) {
      return r.code;
    }
  }
  return 0;
}

// The data phase of the next transaction, read up to its response.
std::vector<uint8_t> DataPhase(RawClient& raw) {
  std::vector<uint8_t> data;
  Incoming in;
  while (raw.Read(&in) == ReadStatus::kOk && in.type != kOperationResponse) {
    if (in.type != kData && in.type != kEndData) continue;
    size_t at = data.size();
    data.resize(at + in.payloadSize);
    if (raw.channel().ReadPayload(&in, data.data() + at, in.payloadSize) != ReadStatus::kOk) break;
  }
  return data;
}

// A raw initiator with both connections and an open PTP session.
struct RawSession {
  explicit RawSession(uint16_t port) : command(port), events(port) {
    number = command.InitCommand();
    if (!number) return;
    events.Send(EncodeInitEventRequest(number));
    Incoming in;
    if (events.Read(&in) != ReadStatus::kOk || in.type != kInitEventAck) return;
    command.Send(Op(0x1002, 0, {1}));
    open = ResponseCode(command) == ptpcore::rc::kOK;
  }
  RawClient command, events;
  uint32_t number = 0;
  bool open = false;
};

// Keeps trying for a few seconds: the server frees its slot after the last
// initiator's threads have finished.
std::unique_ptr<Initiator> ConnectSoon(uint16_t port) {
  for (int i = 0; i < 100; ++i) {
    if (auto c = Connect(port)) return c;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return nullptr;
}

class PtpIpServer : public ::testing::Test {
 protected:
  void SetUp() override {
    image = Pattern(300000, 7);
    dir.Write("IMG_0001.JPG", image);
    server = StartServer(dir.path(), 65536);
  }
  uint16_t port() const { return server->port(); }

  // The camera still serves a whole session and download after whatever the
  // test did.
  void ExpectCameraUsable() {
    auto initiator = ConnectSoon(port());
    ASSERT_NE(initiator, nullptr);
    uint32_t id = 0;
    OpenSession(*initiator, &id);
    std::vector<uint32_t> handles = Handles(*initiator, &id);
    ASSERT_FALSE(handles.empty());
    bool found = false;
    for (uint32_t h : handles) {
      std::vector<uint8_t> data;
      ASSERT_EQ(RunOp(*initiator, &id, 0x1009, {h}, &data, nullptr, nullptr, 1u << 20).code, ptpcore::rc::kOK);
      found = found || data == image;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(RunOp(*initiator, &id, 0x1003).code, ptpcore::rc::kOK);
  }

  TempDir dir;
  std::vector<uint8_t> image;
  std::unique_ptr<Server> server;
};

TEST_F(PtpIpServer, HandshakeNamesTheCameraAndAdmitsOneInitiatorAtATime) {
  auto first = Connect(port());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->responder().name, u"Test Camera");
  EXPECT_EQ(first->responder().version, kProtocolVersion);
  EXPECT_NE(first->responder().guid, Guid{});

  uint32_t reason = 0;
  auto answering = std::make_unique<KeepAnswering>(*first);
  EXPECT_EQ(Connect(port(), &reason), nullptr);
  EXPECT_EQ(reason, kFailBusy);

  // A stranger cannot attach an event connection to the live session.
  RawClient stranger(port());
  stranger.Send(EncodeInitEventRequest(first->responder().connectionNumber + 1));
  Incoming in;
  ASSERT_EQ(stranger.Read(&in), ReadStatus::kOk);
  EXPECT_EQ(in.type, kInitFail);

  answering.reset();
  first.reset();
  EXPECT_NE(ConnectSoon(port()), nullptr);
  // One that leaves and at once comes back is not in its own way.
  for (int i = 0; i < 30; ++i) ASSERT_NE(Connect(port()), nullptr) << "return " << i;
}

TEST_F(PtpIpServer, WrongProtocolVersionIsRefusedAndTheServerGoesOn) {
  for (uint32_t version : {0x00000000u, 0x00020000u, 0xFFFF0001u}) {
    RawClient raw(port());
    uint32_t reason = 0;
    EXPECT_EQ(raw.InitCommand(version, &reason), 0u) << std::hex << version;
    EXPECT_EQ(reason, kFailUnspecified);
    EXPECT_TRUE(raw.ClosedByServer());
  }
  ExpectCameraUsable();
}

TEST_F(PtpIpServer, LinkCarriesSessionsDataBothWaysAndEvents) {
  auto initiator = Connect(port());
  ASSERT_NE(initiator, nullptr);
  brelm::PtpIpLink link(std::move(initiator));
  std::mutex mutex;
  std::vector<brelm::LinkEvent> events;
  link.SetEventHandler([&](const brelm::LinkEvent& e) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(e);
  });

  uint32_t id = 0;
  auto run = [&](uint16_t code, std::vector<uint32_t> params, std::vector<uint8_t>* in,
                 const std::vector<uint8_t>* out = nullptr, size_t capacity = 1u << 20) {
    brelm::LinkCommand c;
    c.code = code;
    if (code == 0x1002) id = 0;  // the session numbers transactions afresh
    c.transactionId = code == 0x1002 ? 0 : ++id;
    for (uint32_t p : params) c.params[c.paramCount++] = p;
    if (out) {
      c.hasOutData = true;
      c.outData = out->data();
      c.outSize = out->size();
    }
    std::vector<uint8_t> scratch;
    if (!in) in = &scratch;
    in->assign(capacity, 0);
    brelm::LinkReply reply;
    EXPECT_EQ(link.Transact(c, in->data(), in->size(), &reply), brelm::kOk);
    in->resize(reply.stored);
    return reply;
  };

  std::vector<uint8_t> info;
  EXPECT_EQ(run(0x1001, {}, &info).code, ptpcore::rc::kOK);  // DeviceInfo before a session
  EXPECT_GT(info.size(), 40u);
  EXPECT_EQ(run(0x1007, {0xFFFFFFFF, 0, 0}, nullptr).code, 0x2003);  // no session yet
  EXPECT_EQ(run(0x1002, {1}, nullptr).code, ptpcore::rc::kOK);
  std::vector<uint8_t> list;
  ASSERT_EQ(run(0x1007, {0xFFFFFFFF, 0, 0}, &list).code, ptpcore::rc::kOK);
  ASSERT_EQ(list.size(), 8u);
  uint32_t handle = 0;
  std::memcpy(&handle, list.data() + 4, 4);

  // The whole image; then into a buffer too small, which keeps what fits and
  // learns the whole size, as the in-process link does.
  std::vector<uint8_t> data;
  ASSERT_EQ(run(0x1009, {handle}, &data).code, ptpcore::rc::kOK);
  EXPECT_EQ(data, image);
  brelm::LinkReply small = run(0x1009, {handle}, &data, nullptr, 1000);
  EXPECT_EQ(small.dataSize, image.size());
  EXPECT_EQ(small.stored, 1000u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), image.begin()));

  // Upload: ObjectInfo, then the object, then read it back.
  std::vector<uint8_t> upload = Pattern(200000, 3);
  std::vector<uint8_t> objectInfo = ObjectInfo("UP.BIN", uint32_t(upload.size()));
  brelm::LinkReply announced = run(0x100C, {kStorage, 0xFFFFFFFF}, nullptr, &objectInfo);
  ASSERT_EQ(announced.code, ptpcore::rc::kOK);
  ASSERT_EQ(announced.paramCount, 3u);
  EXPECT_EQ(run(0x100D, {}, nullptr, &upload).code, ptpcore::rc::kOK);
  ASSERT_EQ(run(0x1009, {announced.params[2]}, &data).code, ptpcore::rc::kOK);
  EXPECT_EQ(data, upload);

  // A capture raises its events on the event connection.
  EXPECT_EQ(run(0x100E, {0, 0}, nullptr).code, ptpcore::rc::kOK);
  bool added = false;
  for (int i = 0; i < 200 && !added; ++i) {  // they arrive on the link's own thread
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& e : events) added = added || e.code == 0x4002;
    if (!added) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(added);
  EXPECT_EQ(run(0x1003, {}, nullptr).code, ptpcore::rc::kOK);
}

TEST_F(PtpIpServer, MalformedPacketsCloseOnlyTheirConnection) {
  auto header = [](uint32_t length, uint32_t type) {
    std::vector<uint8_t> h(8);
    for (int i = 0; i < 4; ++i) {
      h[size_t(i)] = uint8_t(length >> (8 * i));
      h[size_t(4 + i)] = uint8_t(type >> (8 * i));
    }
    return h;
  };
  struct Case {
    const char* what;
    bool afterInit;  // sent on a command connection that passed Init
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> overlong = DataPacket(kData, 1, Pattern(20));
  std::vector<uint8_t> dataOut = Op(0x100C, 2, {kStorage, 0xFFFFFFFF}, kDataOut);
  auto then = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"length below the header", false, header(4, kInitCommandRequest)},
      {"an init request claiming 4 GiB", false, header(0xFFFFFFFF, kInitCommandRequest)},
      {"an unknown first packet", false, header(8, 0x77)},
      {"an operation before init", false, Op(0x1001, 1)},
      {"an operation with half a parameter", true, then(header(8 + 12, kOperationRequest), {1, 0, 0, 0, 1, 0x10, 1, 0, 0, 0, 7, 7})},
      {"a control packet claiming 1 GiB", true, header(1u << 30, kEvent)},
      {"data without an operation", true, overlong},
      {"an unknown packet type", true, header(8, 0x77)},
      {"data for another transaction", true,
       then(then(dataOut, EncodeStartData(2, 20)), DataPacket(kEndData, 3, Pattern(20)))},
      {"more data than announced", true,
       then(then(dataOut, EncodeStartData(2, 10)), DataPacket(kEndData, 2, Pattern(20)))},
      {"end data short of the announced length", true,
       then(then(dataOut, EncodeStartData(2, 30)), DataPacket(kEndData, 2, Pattern(20)))},
      {"start data of unknown length", true, then(dataOut, EncodeStartData(2, kUnknownDataLength))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawClient raw(port());
    if (c.afterInit) {
      ASSERT_NE(raw.InitCommand(), 0u);
      raw.Send(Op(0x1002, 0, {1}));
      ASSERT_EQ(ResponseCode(raw), ptpcore::rc::kOK);
    }
    raw.Send(c.bytes);
    EXPECT_TRUE(raw.ClosedByServer());
  }
  ExpectCameraUsable();
}

TEST_F(PtpIpServer, RandomPacketsNeverBreakTheServer) {
  std::mt19937 random(1234);
  auto byte = [&] { return uint8_t(random() & 0xFF); };
  for (int connection = 0; connection < 150; ++connection) {
    RawClient raw(port());
    if (connection % 2 && !raw.InitCommand()) continue;
    std::vector<uint8_t> bytes;
    for (int packet = 0; packet < 4; ++packet) {
      size_t body = random() % 40;
      // Mostly honest lengths, sometimes wild ones.
      uint32_t length = random() % 4 ? uint32_t(8 + body) : uint32_t(random());
      uint32_t type = 1 + random() % 14;
      for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(length >> (8 * i)));
      for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(type >> (8 * i)));
      for (size_t i = 0; i < body; ++i) bytes.push_back(byte());
    }
    raw.Send(bytes);
  }
  ExpectCameraUsable();
}

TEST_F(PtpIpServer, SilentAndStalledPeersDoNotHoldUpOthers) {
  dir.Write("BIG.BIN", Pattern(kBigFile));
  // One connection sends half a header, another nothing at all.
  RawClient halfHeader(port()), silent(port());
  halfHeader.Send({20, 0, 0});

  // The initiator asks for a large object and stops reading it.
  auto stalled = std::make_unique<RawSession>(port());
  ASSERT_TRUE(stalled->open);
  stalled->command.Send(Op(0x1007, 1, {0xFFFFFFFF, 0, 0}));
  std::vector<uint8_t> list = DataPhase(stalled->command);
  ASSERT_EQ(list.size(), 12u);
  uint32_t big = 0;
  for (size_t at = 4; at < 12; at += 4) {
    uint32_t h = 0;
    std::memcpy(&h, list.data() + at, 4);
    stalled->command.Send(Op(0x1008, uint32_t(at / 4 + 1), {h}));
    std::vector<uint8_t> info = DataPhase(stalled->command);
    uint32_t size = 0;
    if (info.size() >= 12) std::memcpy(&size, info.data() + 8, 4);
    if (size == kBigFile) big = h;
  }
  ASSERT_NE(big, 0u);
  stalled->command.Send(Op(0x1009, 4, {big}));  // and never read

  // Meanwhile a second initiator is refused at once rather than kept waiting.
  uint32_t reason = 0;
  EXPECT_EQ(Connect(port(), &reason), nullptr);
  EXPECT_EQ(reason, kFailBusy);

  // The stalled initiator goes away mid-transfer: the camera serves the next.
  stalled.reset();
  ExpectCameraUsable();
}

TEST_F(PtpIpServer, CancelEndsADownloadAndTheSessionGoesOn) {
  dir.Write("BIG.BIN", Pattern(kBigFile));
  RawSession s(port());
  ASSERT_TRUE(s.open);
  s.command.Send(Op(0x1007, 1, {0xFFFFFFFF, 0, 0}));
  ASSERT_EQ(ResponseCode(s.command), ptpcore::rc::kOK);
  // The handles are 1 and 2 in the order the directory lists; the big one is
  // whichever announces the larger data phase.
  for (uint32_t handle : {1u, 2u}) {
    uint32_t id = 1 + handle;
    s.command.Send(Op(0x1009, id, {handle}));
    Incoming in;
    ASSERT_EQ(s.command.Read(&in), ReadStatus::kOk);
    ASSERT_EQ(in.type, kStartData);
    uint32_t tid = 0;
    uint64_t total = 0;
    ASSERT_TRUE(ParseStartData(in.body.data(), in.body.size(), &tid, &total));
    if (total != kBigFile) {
      ASSERT_EQ(ResponseCode(s.command), ptpcore::rc::kOK);
      continue;
    }
    s.command.Send(EncodeCancel(id));
    EXPECT_EQ(ResponseCode(s.command), 0x201F);
  }
  s.command.Send(Op(0x1006, 4, {0xFFFFFFFF, 0, 0}));
  EXPECT_EQ(ResponseCode(s.command), ptpcore::rc::kOK);

  // Probes on the event connection are answered.
  s.events.Send(EncodeEmpty(kProbeRequest));
  Incoming in;
  ASSERT_EQ(s.events.Read(&in), ReadStatus::kOk);
  EXPECT_EQ(in.type, kProbeResponse);
}

// The file is sent straight from the disk: one that shrinks after it was
// described must not come out padded or cut short as if it were whole.
TEST_F(PtpIpServer, FileShorterThanAnnouncedDropsTheConnectionNotTheCamera) {
  dir.Write("BIG.BIN", Pattern(kBigFile));
  auto s = std::make_unique<RawSession>(port());
  ASSERT_TRUE(s->open);
  s->command.Send(Op(0x1007, 1, {0xFFFFFFFF, 0, 0}));
  std::vector<uint8_t> list = DataPhase(s->command);
  uint32_t big = 0;
  for (size_t at = 4; at + 4 <= list.size(); at += 4) {
    uint32_t h = 0;
    std::memcpy(&h, list.data() + at, 4);
    s->command.Send(Op(0x1008, uint32_t(at / 4 + 1), {h}));
    std::vector<uint8_t> info = DataPhase(s->command);
    uint32_t size = 0;
    if (info.size() >= 12) std::memcpy(&size, info.data() + 8, 4);
    if (size == kBigFile) big = h;
  }
  ASSERT_NE(big, 0u);
  s->command.Send(Op(0x1009, uint32_t(list.size() / 4 + 1), {big}));
  Incoming in;
  ASSERT_EQ(s->command.Read(&in), ReadStatus::kOk);
  ASSERT_EQ(in.type, kStartData);
  // The data phase has begun and the socket is full; the file loses its tail.
  std::filesystem::resize_file(dir.path() + "/BIG.BIN", kBigFile / 2);
  uint64_t got = 0;
  bool ended = false;
  while (s->command.Read(&in) == ReadStatus::kOk) {
    got += in.payloadSize;
    if (s->command.channel().SkipPayload(&in) != ReadStatus::kOk) break;
    if (in.type == kEndData || in.type == kOperationResponse) ended = true;
  }
  EXPECT_FALSE(ended) << got << " bytes, then an end as if whole";
  EXPECT_LT(got, kBigFile);
  s.reset();
  ExpectCameraUsable();
}

TEST_F(PtpIpServer, UploadCutOffMidwayLeavesTheCameraUsable) {
  {
    RawSession s(port());
    ASSERT_TRUE(s.open);
    std::vector<uint8_t> objectInfo = ObjectInfo("CUT.BIN", 8u << 20);
    s.command.Send(Op(0x100C, 1, {kStorage, 0xFFFFFFFF}, kDataOut));
    s.command.Send(EncodeStartData(1, objectInfo.size()));
    s.command.Send(DataPacket(kEndData, 1, objectInfo));
    ASSERT_EQ(ResponseCode(s.command), ptpcore::rc::kOK);
    s.command.Send(Op(0x100D, 2, {}, kDataOut));
    s.command.Send(EncodeStartData(2, 8u << 20));
    s.command.Send(DataPacket(kData, 2, Pattern(1u << 20)));
  }
  ExpectCameraUsable();
  auto initiator = ConnectSoon(port());
  ASSERT_NE(initiator, nullptr);
  uint32_t id = 0;
  OpenSession(*initiator, &id);
  EXPECT_EQ(Handles(*initiator, &id).size(), 1u);  // nothing half-written appears
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/CUT.BIN"));
}

// A responder that follows a script, to see the link meet a camera that
// dies, hangs or lies.
class ScriptedCamera {
 public:
  enum class Behaviour { kSilentAfterAccept, kSilentAfterOperation, kDiesMidData };
  explicit ScriptedCamera(Behaviour b) : behaviour_(b) {
    std::string error;
    listener_ = ListenTcp("127.0.0.1", 0, &error);
    port_ = LocalPort(listener_.fd());
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedCamera() {
    stop_ = true;
    listener_.Shutdown();
    if (thread_.joinable()) thread_.join();
  }
  uint16_t port() const { return port_; }

 private:
  Socket Accept() {
    pollfd p{listener_.fd(), POLLIN, 0};
    while (!stop_ && ::poll(&p, 1, 50) == 0) {
    }
    return stop_ ? Socket() : Socket(::accept(listener_.fd(), nullptr, nullptr));
  }
  void Idle() {
    while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  void Run() {
    Channel command(Accept(), 2000);
    if (behaviour_ == Behaviour::kSilentAfterAccept) return Idle();
    Incoming in;
    if (command.Read(&in, 2000) != ReadStatus::kOk) return;
    InitCommandAck ack;
    ack.connectionNumber = 1;
    command.Send(EncodeInitCommandAck(ack));
    Channel events(Accept(), 2000);
    if (events.Read(&in, 2000) != ReadStatus::kOk) return;
    events.Send(EncodeEmpty(kInitEventAck));
    if (command.Read(&in, 2000) != ReadStatus::kOk) return;
    if (behaviour_ == Behaviour::kSilentAfterOperation) return Idle();
    ptpcore::OperationRequest op;
    uint32_t dataPhase = 0;
    ParseOperationRequest(in.body.data(), in.body.size(), &op, &dataPhase);
    command.Send(EncodeStartData(op.transactionId, 4u << 20));
    std::vector<uint8_t> piece = Pattern(1u << 20);
    command.SendData(kData, op.transactionId, piece.data(), uint32_t(piece.size()));
    // and the camera is gone
  }

  Behaviour behaviour_;
  Socket listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(PtpIpLinkFaults, DeadHungOrVanishingCamerasGiveAFailureNotAHang) {
  {
    ScriptedCamera camera(ScriptedCamera::Behaviour::kSilentAfterAccept);
    InitiatorOptions o = Options(camera.port());
    o.connectTimeout = 300;
    ConnectStatus status;
    std::string error;
    EXPECT_EQ(Initiator::Connect(o, &status, &error), nullptr);
    EXPECT_NE(status, ConnectStatus::kOk);
  }
  for (auto behaviour :
       {ScriptedCamera::Behaviour::kSilentAfterOperation, ScriptedCamera::Behaviour::kDiesMidData}) {
    ScriptedCamera camera(behaviour);
    InitiatorOptions o = Options(camera.port());
    o.ioTimeout = 300;
    ConnectStatus status;
    std::string error;
    auto initiator = Initiator::Connect(o, &status, &error);
    ASSERT_NE(initiator, nullptr) << error;
    brelm::PtpIpLink link(std::move(initiator));
    brelm::LinkCommand c;
    c.code = 0x1009;
    c.transactionId = 1;
    std::vector<uint8_t> buffer(8u << 20);
    brelm::LinkReply reply;
    EXPECT_EQ(link.Transact(c, buffer.data(), buffer.size(), &reply), brelm::kLinkFailure);
    // Broken for good: later transactions fail at once.
    EXPECT_EQ(link.Transact(c, buffer.data(), buffer.size(), &reply), brelm::kLinkFailure);
  }
  // Nothing listens at all.
  uint16_t closedPort = 0;
  {
    std::string error;
    Socket s = ListenTcp("127.0.0.1", 0, &error);
    closedPort = LocalPort(s.fd());
  }
  EXPECT_EQ(Connect(closedPort), nullptr);
}

// A socket that was had clears the error; one that was not says what failed.
TEST(PtpIpSockets, FailuresSayWhatFailedAndSuccessClearsIt) {
  std::string error = "stale";
  Socket listener = ListenTcp("127.0.0.1", 0, &error);
  ASSERT_TRUE(listener.valid()) << error;
  EXPECT_EQ(error, "");
  const uint16_t port = LocalPort(listener.fd());
  const std::string where = "127.0.0.1:" + std::to_string(port);

  EXPECT_FALSE(ListenTcp("127.0.0.1", port, &error).valid());
  EXPECT_EQ(error.rfind("cannot listen on " + where + ": ", 0), 0u) << error;

  error = "stale";
  EXPECT_TRUE(ConnectTcp("127.0.0.1", port, 2000, &error).valid());
  EXPECT_EQ(error, "");

  listener.Close();
  EXPECT_FALSE(ConnectTcp("127.0.0.1", port, 2000, &error).valid());
  EXPECT_EQ(error.rfind("cannot connect to " + where, 0), 0u) << error;
}

// sendfile has no MSG_NOSIGNAL: a peer that has gone must give an error,
// not a SIGPIPE that ends the whole server process.
TEST(PtpIpSockets, SendFileToAPeerThatLeftIsAnErrorNotASignal) {
  TempDir dir;
  dir.Write("data.bin", Pattern(4096));
  int file = ::open((dir.path() + "/data.bin").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ::close(pair[1]);
  IoStatus status = SendFileAll(pair[0], file, 0, 4096, 1000);
  EXPECT_NE(status, IoStatus::kOk);
  ::close(pair[0]);
  ::close(file);
}

}  // namespace
}  // namespace ptpip_test
