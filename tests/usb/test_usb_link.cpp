// The USB link over an in-memory device answered by the virtual camera's
// responder: transactions, packet boundaries, events and faults.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "event_pump.h"
#include "usb_camera_device.h"
#include "storage_backend.h"
#include "transport_results.h"
#include "usb_container.h"
#include "usb_link.h"
#include "virtualcam/responder_fixture.h"
#include "ptpcore/response_codes.h"
#include "ptpcore/operation_codes.h"
#include "ptpcore/format_codes.h"

namespace brelm {
namespace {

using usbemu::DeviceOptions;
using usbemu::UsbCameraDevice;


std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + (i >> 9));
  return bytes;
}

std::vector<uint8_t> ObjectInfo(const std::string& name, uint32_t size) {
  return virtualcam::MakeObjectInfo(name, ptpcore::fmt::kUndefined, size);
}

std::vector<uint8_t> Container(uint32_t length, uint16_t type, uint16_t code, uint32_t tid,
                               std::vector<uint8_t> payload = {}) {
  std::vector<uint8_t> out(usb::kHeaderSize);
  usb::ContainerHeader h;
  h.length = length;
  h.type = type;
  h.code = code;
  h.transactionId = tid;
  usb::EncodeHeader(h, out.data());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

class UsbLinkTest : public ::testing::Test {
 protected:
  static UsbLinkOptions SmallTransfers() {
    UsbLinkOptions o;
    o.transferSize = 1024;  // small, so ordinary objects take many transfers
    o.eventWait = usb::Millis(1);
    o.eventThread = false;  // the tests read events themselves, unless they say otherwise
    return o;
  }

  void Make(const DeviceOptions& device = {}, const UsbLinkOptions& options = SmallTransfers()) {
    link.reset();
    camera = std::make_unique<UsbCameraDevice>(device);
    link = std::make_unique<UsbLink>(camera->Pipe(), options);
    tid = 0;
  }

  void SetUp() override { Make(); }

  struct Result {
    int32_t rc = 0;
    LinkReply reply;
    std::vector<uint8_t> data;
  };

  Result Run(uint16_t code, std::vector<uint32_t> params, const std::vector<uint8_t>* out = nullptr,
             size_t capacity = 1 << 20) {
    LinkCommand c;
    c.code = code;
    c.sessionId = 1;
    c.transactionId = ++tid;
    c.paramCount = uint32_t(params.size());
    for (size_t i = 0; i < params.size() && i < 5; ++i) c.params[i] = params[i];
    if (out) {
      c.outData = out->data();
      c.outSize = out->size();
      c.hasOutData = true;
    }
    Result r;
    r.data.resize(capacity);
    r.rc = link->Transact(c, r.data.data(), capacity, &r.reply);
    r.data.resize(std::min(r.reply.stored, capacity));
    return r;
  }

  void Open() {
    LinkCommand c;
    c.code = ptpcore::op::kOpenSession;
    c.params[0] = 1;
    c.paramCount = 1;
    LinkReply reply;
    ASSERT_EQ(link->Transact(c, nullptr, 0, &reply), kOk);
    ASSERT_EQ(reply.code, ptpcore::rc::kOK);
    tid = 0;
  }

  uint32_t Upload(const std::vector<uint8_t>& body) {
    auto info = ObjectInfo("upload.bin", uint32_t(body.size()));
    Result announced = Run(ptpcore::op::kSendObjectInfo, {0, 0}, &info);
    EXPECT_EQ(announced.rc, kOk);
    EXPECT_EQ(announced.reply.code, ptpcore::rc::kOK);
    Result sent = Run(ptpcore::op::kSendObject, {}, &body);
    EXPECT_EQ(sent.rc, kOk);
    EXPECT_EQ(sent.reply.code, ptpcore::rc::kOK);
    return announced.reply.params[2];
  }

  void ExpectInStep() {
    Result ids = Run(ptpcore::op::kGetStorageIDs, {});
    EXPECT_EQ(ids.rc, kOk);
    EXPECT_EQ(ids.reply.code, ptpcore::rc::kOK);
    EXPECT_EQ(ids.data.size(), 8u);  // one storage
  }

  std::unique_ptr<UsbCameraDevice> camera;
  std::unique_ptr<UsbLink> link;  // after camera: destroyed first
  uint32_t tid = 0;
};

TEST_F(UsbLinkTest, OpensSessionAndReadsDeviceInfo) {
  // The same camera answering directly is the reference.
  std::vector<virtualcam::StorageConfig> storages;
  storages.push_back({0x00010001, virtualcam::MakeMemoryStorage(1 << 20)});
  virtualcam::Responder direct({}, std::move(storages), nullptr);
  virtualcam::OperationRequest request;
  request.code = ptpcore::op::kGetDeviceInfo;
  auto answer = direct.Handle(request, nullptr);
  ASSERT_TRUE(answer.data);
  std::vector<uint8_t> expected(size_t(answer.data->Size()));
  ASSERT_EQ(answer.data->Read(expected.data(), expected.size()), expected.size());

  Open();
  Result info = Run(ptpcore::op::kGetDeviceInfo, {});
  ASSERT_EQ(info.rc, kOk);
  EXPECT_EQ(info.reply.code, ptpcore::rc::kOK);
  EXPECT_EQ(info.reply.dataSize, expected.size());
  EXPECT_EQ(info.data, expected);
  // A second open is answered by the camera, not failed by the link.
  LinkCommand again;
  again.code = ptpcore::op::kOpenSession;
  again.params[0] = 2;
  again.paramCount = 1;
  LinkReply reply;
  EXPECT_EQ(link->Transact(again, nullptr, 0, &reply), kOk);
  EXPECT_EQ(reply.code, 0x201E);  // SessionAlreadyOpen
  EXPECT_EQ(camera->Record().protocolErrors, 0u);
}

// A process that lost the camera part way left its session open on it: the
// next link to claim the interface resets the device and opens its own.
TEST_F(UsbLinkTest, EndsASessionLeftOpenByAnEarlierInitiator) {
  Open();
  link = std::make_unique<UsbLink>(camera->Pipe());
  Open();
  EXPECT_EQ(camera->Record().resets, 1u);
  EXPECT_EQ(Run(ptpcore::op::kGetStorageIDs, {}).reply.code, ptpcore::rc::kOK);
}

// Uploads and downloads whose containers end inside a packet, on a packet
// boundary, on a transfer boundary, with and without the device's
// zero-length packets.
TEST_F(UsbLinkTest, ObjectsRoundTripAcrossTransfersAndPacketBoundaries) {
  struct Case {
    size_t size;
    size_t packet;
    bool zlp;
  } cases[] = {
      {1, 64, true},
      {3 * 1024 + 100, 64, true},
      {10 * 64 - 12, 64, true},   // whole packets, inside one transfer
      {10 * 64 - 12, 64, false},  // ... where the response follows in the same transfer
      {20 * 64 - 12, 64, true},   // whole packets, over one transfer
      {20 * 64 - 12, 64, false},
      {1024 - 12, 64, true},  // container of exactly one transfer
      {1024 - 12, 64, false},
      {5 * 512 - 12, 512, true},
      {300000, 512, true},
      {300000, 512, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, packet " << c.packet
                                    << (c.zlp ? "" : ", no zero-length packets"));
    DeviceOptions device;
    device.bulkPacket = c.packet;
    device.sendZeroLengthPackets = c.zlp;
    Make(device);
    Open();
    std::vector<uint8_t> body = Pattern(c.size);
    uint32_t handle = Upload(body);
    ASSERT_NE(handle, 0u);
    bool boundary = (usb::kHeaderSize + c.size) % c.packet == 0;
    usbemu::DeviceRecord sent = camera->Record();
    EXPECT_EQ(sent.missingZeroLengthPackets, 0u);
    EXPECT_EQ(sent.protocolErrors, 0u);
    if (boundary) {
      EXPECT_GE(sent.zeroLengthPacketsOut, 1u);
    }

    Result got = Run(ptpcore::op::kGetObject, {handle}, nullptr, c.size);
    ASSERT_EQ(got.rc, kOk);
    EXPECT_EQ(got.reply.code, ptpcore::rc::kOK);
    EXPECT_EQ(got.reply.dataSize, c.size);
    EXPECT_EQ(got.data, body);
    usbemu::DeviceRecord record = camera->Record();
    EXPECT_EQ(record.overflows, 0u);
    if (c.size > 2048) {
      EXPECT_GT(record.bulkInTransfers - sent.bulkInTransfers, 3u);
    }
    if (boundary && c.zlp) {
      EXPECT_GT(record.zeroLengthPacketsIn, sent.zeroLengthPacketsIn);
    }
    ExpectInStep();  // the pipe is where the next transaction expects it
  }
}

TEST_F(UsbLinkTest, SmallerCapacityStoresWhatFitsAndDrainsTheRest) {
  Open();
  std::vector<uint8_t> body = Pattern(5000);
  uint32_t handle = Upload(body);
  for (size_t capacity : {size_t(0), size_t(100), size_t(1500), size_t(4999)}) {
    SCOPED_TRACE(capacity);
    LinkCommand c;
    c.code = ptpcore::op::kGetObject;
    c.sessionId = 1;
    c.transactionId = ++tid;
    c.params[0] = handle;
    c.paramCount = 1;
    // Guard bytes behind the capacity must stay untouched.
    std::vector<uint8_t> buffer(capacity + 64, 0xA5);
    LinkReply reply;
    ASSERT_EQ(link->Transact(c, capacity ? buffer.data() : nullptr, capacity, &reply), kOk);
    EXPECT_EQ(reply.code, ptpcore::rc::kOK);
    EXPECT_EQ(reply.dataSize, body.size());
    EXPECT_EQ(reply.stored, capacity);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + ptrdiff_t(capacity), body.begin()));
    for (size_t i = capacity; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xA5) << i;
    ExpectInStep();
  }
}

TEST_F(UsbLinkTest, EventsReachTheHandlerOnceRead) {
  for (size_t packet : {size_t(64), size_t(8)}) {
    SCOPED_TRACE(packet);
    DeviceOptions device;
    device.interruptPacket = packet;  // 8: every event spans several packets
    Make(device);
    Open();
    Result capture = Run(ptpcore::op::kInitiateCapture, {0, 0});
    ASSERT_EQ(capture.rc, kOk);
    ASSERT_EQ(capture.reply.code, ptpcore::rc::kOK);
    uint32_t captureTid = tid;

    std::mutex m;
    std::vector<LinkEvent> seen;
    EXPECT_FALSE(link->ReadEvents());  // no handler yet: the events stay on the device
    link->SetEventHandler([&](const LinkEvent& e) {
      std::lock_guard<std::mutex> lock(m);
      seen.push_back(e);
    });
    camera->InjectEvent(0x4006, 0, {0x5001, 2, 3});
    EXPECT_TRUE(link->ReadEvents());
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].code, 0x4002);  // ObjectAdded
    EXPECT_EQ(seen[0].params[0], capture.reply.params[0]);
    EXPECT_EQ(seen[1].code, 0x400D);  // CaptureComplete
    EXPECT_EQ(seen[1].transactionId, captureTid);
    EXPECT_EQ(seen[2].code, 0x4006);
    EXPECT_EQ(seen[2].params[0], 0x5001u);
    EXPECT_EQ(seen[2].params[1], 2u);
    EXPECT_EQ(seen[2].params[2], 3u);
  }
}

// As a session runs it: the link's thread reads the interrupt pipe and wakes
// the event pump while the caller's thread runs transactions on the bulk pipes.
struct SeenEvents {
  std::mutex m;
  std::condition_variable cv;
  std::vector<uint32_t> flags;
};

// The session's event function, in the transport's calling convention.
int32_t PTPCLASS_STDCALL RecordEvent(uint32_t flags, uint32_t, uint32_t, void* context) {
  auto* s = static_cast<SeenEvents*>(context);
  std::lock_guard<std::mutex> lock(s->m);
  s->flags.push_back(flags);
  s->cv.notify_all();
  return 0;
}

TEST_F(UsbLinkTest, EventsArriveOnTheLinksThreadWhileTransactionsRun) {
  UsbLinkOptions threaded = SmallTransfers();
  threaded.eventThread = true;
  Make({}, threaded);
  Open();
  SeenEvents seen;
  EventPump pump(RecordEvent, &seen);
  link->SetEventHandler(pump.Sink());
  constexpr int kCaptures = 6;
  for (int i = 0; i < kCaptures; ++i) {
    Result capture = Run(ptpcore::op::kInitiateCapture, {0, 0});
    ASSERT_EQ(capture.rc, kOk);
    ASSERT_EQ(capture.reply.code, ptpcore::rc::kOK);
    Result image = Run(ptpcore::op::kGetObject, {capture.reply.params[0]});
    ASSERT_EQ(image.rc, kOk);
    EXPECT_GT(image.data.size(), 1000u);
  }
  {
    std::unique_lock<std::mutex> lock(seen.m);
    seen.cv.wait_for(lock, std::chrono::seconds(20),
                     [&] { return seen.flags.size() >= 2 * kCaptures; });
  }
  pump.Stop();
  ASSERT_EQ(seen.flags.size(), size_t(2 * kCaptures));
  for (size_t i = 0; i < seen.flags.size(); ++i) {
    EXPECT_EQ(seen.flags[i], kEventFromCamera | (i % 2 ? 0x400Du : 0x4002u)) << i;
  }
}

TEST_F(UsbLinkTest, DeviceThatVanishesFailsEveryLaterCall) {
  Open();
  uint32_t handle = Upload(Pattern(20000));
  camera->VanishAfter(5000);
  Result got = Run(ptpcore::op::kGetObject, {handle}, nullptr, 20000);
  EXPECT_EQ(got.rc, kLinkFailure);
  EXPECT_LT(got.reply.stored, 20000u);
  EXPECT_EQ(Run(ptpcore::op::kGetStorageIDs, {}).rc, kLinkFailure);
  link->SetEventHandler([](const LinkEvent&) {});
  EXPECT_FALSE(link->ReadEvents());  // returns at once

  // Unplugged between transactions, and while sending.
  Make();
  Open();
  camera->Unplug();
  std::vector<uint8_t> body = Pattern(3000);
  EXPECT_EQ(Run(ptpcore::op::kSendObject, {}, &body).rc, kLinkFailure);
  EXPECT_EQ(Run(ptpcore::op::kGetStorageIDs, {}).rc, kLinkFailure);
}

TEST_F(UsbLinkTest, SilentDeviceIsCancelledAndTheLinkRecovers) {
  Open();
  std::vector<uint8_t> body = Pattern(20000);
  uint32_t handle = Upload(body);
  camera->FallSilentAfter(3000);
  Result got = Run(ptpcore::op::kGetObject, {handle}, nullptr, body.size());
  EXPECT_EQ(got.rc, kLinkFailure);
  usbemu::DeviceRecord record = camera->Record();
  EXPECT_EQ(record.cancelledTransactions, std::vector<uint32_t>{tid});
  EXPECT_GE(record.deviceStatusRequests, 1u);
  EXPECT_GE(record.clearedHalts, 2u);

  Result again = Run(ptpcore::op::kGetObject, {handle}, nullptr, body.size());
  ASSERT_EQ(again.rc, kOk);
  EXPECT_EQ(again.data, body);
}

// A full-speed device with small packets and no zero-length packets: the
// response starts in the transfer that ends the data and goes on in the next.
TEST_F(UsbLinkTest, ResponseSplitAcrossTransfersIsJoined) {
  DeviceOptions device;
  device.bulkPacket = 16;
  device.sendZeroLengthPackets = false;
  Make(device);
  Open();
  // The data container ends 16 bytes before the end of the first transfer.
  std::vector<uint8_t> payload = Pattern(1024 - 16 - 12);
  usb::OperationContainer response;
  response.type = usb::kResponseBlock;
  response.code = ptpcore::rc::kOK;
  response.transactionId = tid + 1;
  response.paramCount = 5;
  for (uint32_t i = 0; i < 5; ++i) response.params[i] = 100 + i;
  std::vector<uint8_t> responseBytes(usb::kMaxOperationSize);
  usb::EncodeOperation(response, responseBytes.data());
  camera->ScriptReply(
      {Container(uint32_t(usb::kHeaderSize + payload.size()), 2, ptpcore::op::kGetStorageIDs, tid + 1, payload),
       responseBytes});
  Result r = Run(ptpcore::op::kGetStorageIDs, {}, nullptr, payload.size());
  ASSERT_EQ(r.rc, kOk);
  EXPECT_EQ(r.data, payload);
  EXPECT_EQ(r.reply.paramCount, 5u);
  EXPECT_EQ(r.reply.params[4], 104u);
  ExpectInStep();
}

// Bulk-in bytes the camera should never send: each fails the transaction,
// stores nothing past the caller's capacity, and leaves the link usable.
TEST_F(UsbLinkTest, MalformedRepliesFailTheTransactionOnly) {
  using Phases = std::vector<std::vector<uint8_t>>;
  const uint32_t t = 1;  // the first transaction after the session opens
  const auto ok = Container(12, 3, ptpcore::rc::kOK, t);
  struct Case {
    const char* what;
    Phases phases;
  } cases[] = {
      {"response to another transaction", {Container(12, 3, ptpcore::rc::kOK, t + 5)}},
      {"response claiming four gigabytes", {Container(0xFFFFFFFF, 3, ptpcore::rc::kOK, t)}},
      {"response shorter than a header", {Container(8, 3, ptpcore::rc::kOK, t)}},
      {"response with six parameters", {Container(36, 3, ptpcore::rc::kOK, t, Pattern(24))}},
      {"data shorter than its length", {Container(100000, 2, ptpcore::op::kGetStorageIDs, t, Pattern(20)), ok}},
      {"data length below a header", {Container(4, 2, ptpcore::op::kGetStorageIDs, t, Pattern(20)), ok}},
      {"data of another transaction", {Container(20, 2, ptpcore::op::kGetStorageIDs, t + 1, Pattern(8)), ok}},
      {"an event on the bulk pipe", {Container(12, 4, 0x4002, t)}},
      {"nothing but zero-length packets", Phases(5)},
      {"no answer at all", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Make();
    Open();
    ASSERT_EQ(tid + 1, t);
    camera->ScriptReply(c.phases);
    Result r = Run(ptpcore::op::kGetStorageIDs, {}, nullptr, 64);
    EXPECT_EQ(r.rc, kLinkFailure);
    EXPECT_LE(r.reply.stored, 64u);
    ExpectInStep();
  }
}

// A device that answers with a data phase of unknown length and never ends
// it, until the host cancels the transaction.
class EndlessPhasePipe : public usb::UsbPipe {
 public:
  usb::PipeStatus BulkOut(const uint8_t*, size_t size, size_t* done, usb::Millis) override {
    *done = size;
    if (size >= usb::kHeaderSize) streaming_ = !cancelled_;
    return usb::PipeStatus::kOk;
  }
  usb::PipeStatus BulkIn(uint8_t* data, size_t capacity, size_t* done, usb::Millis) override {
    *done = 0;
    // Gives up at last so that a link that never cuts it off fails, not hangs.
    if (!streaming_ || sent > kGiveUpAfter) return usb::PipeStatus::kTimeout;
    std::memset(data, 0x5A, capacity);
    if (!headerSent_) {
      usb::ContainerHeader h;
      h.length = usb::kUnknownLength;
      h.type = usb::kDataBlock;
      h.code = ptpcore::op::kGetObject;
      h.transactionId = 1;
      usb::EncodeHeader(h, data);
      headerSent_ = true;
    }
    *done = capacity;
    sent += capacity;
    return usb::PipeStatus::kOk;
  }
  usb::PipeStatus InterruptIn(uint8_t*, size_t, size_t* done, usb::Millis) override {
    *done = 0;
    return usb::PipeStatus::kTimeout;
  }
  usb::PipeStatus ControlOut(uint8_t request, const uint8_t*, uint16_t, usb::Millis) override {
    if (request == usb::kCancelRequest) cancelled_ = true, streaming_ = false;
    return usb::PipeStatus::kOk;
  }
  usb::PipeStatus ControlIn(uint8_t, uint8_t* data, uint16_t capacity, size_t* done,
                            usb::Millis) override {
    const uint8_t ok[4] = {4, 0, 0x01, 0x20};
    *done = std::min<size_t>(capacity, sizeof ok);
    std::memcpy(data, ok, *done);
    return usb::PipeStatus::kOk;
  }
  usb::PipeStatus ClearHalt(usb::Endpoint) override { return usb::PipeStatus::kOk; }
  size_t PacketSize(usb::Endpoint) const override { return 512; }

  static constexpr uint64_t kGiveUpAfter = 64 << 20;
  uint64_t sent = 0;

 private:
  bool streaming_ = false;
  bool headerSent_ = false;
  bool cancelled_ = false;
};

TEST(UsbLinkEndlessPhase, IsCutOffOnceItOutgrowsTheCallersBuffer) {
  auto pipe = std::make_unique<EndlessPhasePipe>();
  EndlessPhasePipe* device = pipe.get();
  UsbLinkOptions options;
  options.transferSize = 64 * 1024;
  UsbLink link(std::move(pipe), options);
  LinkCommand command;
  command.code = ptpcore::op::kGetObject;
  command.transactionId = 1;
  command.paramCount = 1;
  command.params[0] = 7;
  std::vector<uint8_t> buffer(1 << 20);
  LinkReply reply;
  EXPECT_EQ(link.Transact(command, buffer.data(), buffer.size(), &reply), kDataTooLarge);
  EXPECT_LE(reply.stored, buffer.size());
  // What fits, one more transfer to learn that it does not, and nothing else.
  EXPECT_LE(device->sent, buffer.size() + 2 * options.transferSize);
}

}  // namespace
}  // namespace brelm
