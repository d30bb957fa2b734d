#include "responder_fixture.h"

namespace virtualcam {
namespace {

TEST_F(ResponderTest, DeviceInfoWithoutSessionListsTheOperationsItAnswers) {
  Result r = Run(op::kGetDeviceInfo, {}, nullptr, false);
  ASSERT_EQ(r.code, rc::kOK);
  ptpcore::DatasetReader reader(r.data.data(), r.data.size());
  reader.U16();
  reader.U32();
  reader.U16();
  reader.String();
  reader.U16();
  uint32_t n = reader.U32();
  std::vector<uint16_t> ops;
  for (uint32_t i = 0; i < n; ++i) ops.push_back(reader.U16());
  ASSERT_TRUE(reader.ok());
  for (uint16_t code : {0x1001, 0x1009, 0x101B, 0x9019, 0x901B, 0x9021, 0x9A19})
    EXPECT_NE(std::find(ops.begin(), ops.end(), code), ops.end()) << std::hex << code;
  for (uint16_t code : {0x9004, 0x9005, 0x9007, 0x9016, 0x9017})
    EXPECT_EQ(std::find(ops.begin(), ops.end(), code), ops.end()) << std::hex << code;
  // Everything listed is answered with something other than "not supported".
  Open();
  for (uint16_t code : ops) {
    if (code == op::kOpenSession || code == op::kCloseSession) continue;
    EXPECT_NE(Run(code, {0, 0, 0, 0}).code, rc::kOperationNotSupported) << std::hex << code;
  }
}

TEST_F(ResponderTest, SessionRules) {
  EXPECT_EQ(Run(op::kGetStorageIDs).code, rc::kSessionNotOpen);
  EXPECT_EQ(Run(op::kOpenSession, {0}).code, rc::kInvalidParameter);
  Open();
  EXPECT_EQ(Run(op::kOpenSession, {7}).code, rc::kSessionAlreadyOpen);
  tid = 0;  // the refused OpenSession did not use an id
  EXPECT_EQ(Run(op::kGetStorageIDs).code, rc::kOK);
  EXPECT_EQ(Run(op::kGetStorageIDs, {}, nullptr, false).code, rc::kInvalidTransactionID);
  tid += 5;
  EXPECT_EQ(Run(op::kGetStorageIDs).code, rc::kInvalidTransactionID);
  // A refused request is no transaction: the next valid id is still the one
  // after the last accepted.
  tid = 1;
  EXPECT_EQ(Run(op::kGetStorageIDs).code, rc::kOK);
  EXPECT_EQ(Run(op::kCloseSession).code, rc::kOK);
  EXPECT_EQ(Run(op::kGetStorageIDs).code, rc::kSessionNotOpen);
}

// A connection that drops ends its session: the next initiator can open
// one, numbered afresh, and finds nothing the last one kept.
TEST_F(ResponderTest, EndSessionClosesWhatTheInitiatorLeftOpen) {
  responder->EndSession();  // without a session: nothing to end
  EXPECT_EQ(Run(op::kGetStorageIDs).code, rc::kSessionNotOpen);
  Open();
  ASSERT_EQ(Run(0x9002, {5, 42}).code, rc::kOK);  // a register write, kept for the session
  ASSERT_EQ(Run(0x901E, {5}).params, std::vector<uint32_t>{42});
  tid += 100;  // the initiator's numbering is nobody's concern once it left
  responder->EndSession();
  Open();
  Result reg = Run(0x901E, {5});
  EXPECT_EQ(reg.code, rc::kOK);
  EXPECT_EQ(reg.params, std::vector<uint32_t>{0});
}

TEST_F(ResponderTest, RefusesBadRequests) {
  Open();
  struct Case {
    uint16_t code;
    std::vector<uint32_t> params;
    uint16_t expected;
  } cases[] = {
      {0x1234, {}, rc::kOperationNotSupported},
      {0x9004, {}, rc::kOperationNotSupported},
      {op::kGetStorageInfo, {0x1234}, rc::kInvalidStorageID},
      {op::kGetObjectInfo, {0xDEAD}, rc::kInvalidObjectHandle},
      {op::kGetObject, {0}, rc::kInvalidObjectHandle},
      {op::kGetObjectHandles, {0x9999, 0, 0}, rc::kInvalidStorageID},
      {op::kGetObjectHandles, {0xFFFFFFFF, 0, 0xDEAD}, rc::kInvalidObjectHandle},
      {op::kDeleteObject, {0xDEAD, 0}, rc::kInvalidObjectHandle},
      {op::kGetDevicePropDesc, {0x5999}, rc::kDevicePropNotSupported},
      {op::kSendObject, {}, rc::kNoValidObjectInfo},
      {op::kWriteObjectChunk, {0, 10, 0}, rc::kNoValidObjectInfo},
      {op::kReadObjectChunk, {0xDEAD, 0, 10, 0}, rc::kInvalidObjectHandle},
      {op::kReadObjectChunk, {1, 0, 10, 2}, rc::kInvalidParameter},  // no sequence open
      {op::kReadObjectChunk, {1, 0, 10, 9}, rc::kInvalidParameter},
      {op::kInitiateCapture, {0x4444, 0}, rc::kInvalidStorageID},
      {op::kInitiateCapture, {0, 0x3000}, rc::kInvalidObjectFormatCode},
      {op::kFormatStore, {0x4444, 0}, rc::kInvalidStorageID},
      {op::kSetObjectProtection, {0xDEAD, 1}, rc::kInvalidObjectHandle},
  };
  for (const Case& c : cases) {
    Result r = Run(c.code, c.params);
    EXPECT_EQ(r.code, c.expected) << std::hex << c.code;
    EXPECT_FALSE(r.hasData) << std::hex << c.code;
  }
}

TEST_F(ResponderTest, GarbageDataPhasesGetResponses) {
  Open();
  std::vector<std::vector<uint8_t>> payloads = {
      {}, {0xFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, std::vector<uint8_t>(70000, 0xAB)};
  std::vector<uint8_t> longString(60, 0);
  longString[52] = 0xFF;  // a filename claiming 255 units in 8 bytes
  payloads.push_back(longString);
  for (const auto& data : payloads) {
    for (uint16_t code : {op::kSendObjectInfo, op::kSetDevicePropValue, uint16_t(0x9006),
                          uint16_t(0x9011), uint16_t(0x9A07), uint16_t(0x9A09), uint16_t(0x9A18)}) {
      Result r = Run(code, {0x5001, 0, 0, 0}, &data);
      EXPECT_NE(r.code, 0) << std::hex << code;
    }
  }
  EXPECT_EQ(Run(op::kSendObjectInfo, {}, &payloads[1]).code, rc::kInvalidParameter);
}

TEST_F(ResponderTest, ChunkedReadEndsWhenLeftIdle) {
  CameraSettings settings;
  settings.chunkIdleTimeout = std::chrono::milliseconds(10);
  Make(settings);
  Open();
  uint32_t h = FirstJpeg();
  EXPECT_EQ(responder->NextDue(), std::chrono::steady_clock::time_point::max());
  const auto before = std::chrono::steady_clock::now();
  Result first = Run(op::kReadObjectChunk, {h, 0, 1000, 1});
  ASSERT_EQ(first.code, rc::kOK);
  // Due once it has been idle for the time-out, and not before.
  EXPECT_GE(responder->NextDue(), before + settings.chunkIdleTimeout);
  EXPECT_LE(responder->NextDue(), std::chrono::steady_clock::now() + settings.chunkIdleTimeout);
  events.clear();
  responder->Poll(responder->NextDue() - std::chrono::milliseconds(1));
  EXPECT_TRUE(events.empty());
  responder->Poll(std::chrono::steady_clock::now() + std::chrono::seconds(1));
  EXPECT_EQ(responder->NextDue(), std::chrono::steady_clock::time_point::max());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, ev::kCancelTransaction);
  EXPECT_EQ(events[0].params[0], tid);
  EXPECT_EQ(Run(op::kReadObjectChunk, {h, 1000, 1000, 3}).code, rc::kInvalidParameter);
}

TEST_F(ResponderTest, TheShutterIsDueOnlyWhileASessionIsOpen) {
  using Clock = std::chrono::steady_clock;
  CameraSettings settings;
  settings.shutterInterval = std::chrono::milliseconds(500);
  settings.chunkIdleTimeout = std::chrono::milliseconds::max();  // saturates instead of wrapping
  Make(settings);
  EXPECT_EQ(responder->NextDue(), Clock::time_point::max());
  Open();
  EXPECT_LE(responder->NextDue(), Clock::now()) << "the first Poll sets the first shot";
  const auto now = Clock::now();
  responder->Poll(now);
  EXPECT_EQ(responder->NextDue(), now + settings.shutterInterval);
  events.clear();
  responder->Poll(responder->NextDue());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, ev::kObjectAdded);
  uint32_t h = FirstJpeg();
  ASSERT_EQ(Run(op::kReadObjectChunk, {h, 0, 1000, 1}).code, rc::kOK);
  EXPECT_LT(responder->NextDue(), Clock::time_point::max());  // the shutter's, not the read's
  EXPECT_EQ(Run(op::kCloseSession, {}).code, rc::kOK);
  EXPECT_EQ(responder->NextDue(), Clock::time_point::max());
}

}  // namespace
}  // namespace virtualcam
