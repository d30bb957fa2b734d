// The settings block the transport builds from three camera properties,
// against a camera whose answers a test scripts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "link.h"
#include "transport_api.h"
#include "transport_session.h"
#include "ptpcore/operation_codes.h"

namespace brelm {
namespace {

constexpr uint32_t kGuardBytes = 70000;
constexpr uint8_t kGuard = 0xEE;

void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int b = 0; b < 4; ++b) out->push_back(uint8_t(v >> (8 * b)));
}

// Answers the capability word, the function map and the settings area; the
// function map has counts[i] entries on its i-th read (the last repeats).
class ScriptedCamera : public Link {
 public:
  // The capability word is capabilities[i] on its i-th read (the last repeats).
  ScriptedCamera(std::vector<uint32_t> capabilities, std::vector<uint32_t> counts)
      : capabilities_(std::move(capabilities)), counts_(std::move(counts)) {}

  int32_t Transact(const LinkCommand& command, uint8_t* inData, size_t capacity,
                   LinkReply* reply) override {
    *reply = LinkReply{};
    reply->code = 0x2001;
    if (command.code != ptpcore::op::kGetDevicePropValue) return kOk;
    std::vector<uint8_t> value;
    switch (command.params[0]) {
      case 0xD030:
        PutU32(&value, capabilities_[std::min(capabilityReads_++, capabilities_.size() - 1)]);
        break;
      case 0xD033: {
        const uint32_t count = counts_[std::min(mapReads_++, counts_.size() - 1)];
        PutU32(&value, count);
        for (uint32_t i = 0; i < count; ++i) PutU32(&value, 0x80000000u | i);
        break;
      }
      case 0xD034:
        PutU32(&value, 652);
        value.resize(4 + 652, 0x5A);
        break;
      default:
        reply->code = 0x200A;
        return kOk;
    }
    reply->dataSize = value.size();
    reply->stored = std::min(value.size(), capacity);
    std::memcpy(inData, value.data(), reply->stored);
    return kOk;
  }
  void SetEventHandler(std::function<void(const LinkEvent&)>) override {}

  size_t mapReads() const { return mapReads_; }

 private:
  std::vector<uint32_t> capabilities_;
  std::vector<uint32_t> counts_;
  size_t capabilityReads_ = 0;
  size_t mapReads_ = 0;
};

struct Opened {
  uint32_t handle = 0;
  ScriptedCamera* camera = nullptr;
};

Opened Open(std::vector<uint32_t> capabilities, std::vector<uint32_t> counts) {
  auto session = std::make_shared<TransportSession>();
  auto camera = std::make_unique<ScriptedCamera>(std::move(capabilities), std::move(counts));
  Opened opened{0, camera.get()};
  session->link = std::move(camera);
  session->maxReadSize = 1 << 20;
  opened.handle = TransportSessionTable::Instance().Insert(std::move(session));
  return opened;
}

// The capability word read through SendCommand, as the library reads it when
// it opens a session; what it says decides how the library sizes the block.
uint32_t ReadCapabilityAsTheLibraryDoes(uint32_t handle) {
  PtpCommandBlock command{};
  command.opcode = ptpcore::op::kGetDevicePropValue;
  command.params[0] = 0xD030;
  command.paramCount = 1;
  command.nextPhase = ptpclass::kPhaseRead;
  std::vector<uint8_t> response(ptpclass::kResponseHeaderSize + 64 + 1);
  uint32_t received = 0;
  EXPECT_EQ(SendCommand(handle, &command, ptpclass::kCommandHeaderSize,
                        reinterpret_cast<PtpResponseBlock*>(response.data()), uint32_t(response.size() - 1),
                        &received),
            kOk);
  uint32_t value = 0;
  std::memcpy(&value, response.data() + ptpclass::kResponseHeaderSize, 4);
  return value;
}

// The block as a caller sizes it (from the count it was told, plus the
// slack the library allocates), followed by guard bytes that must survive.
struct SizedBuffer {
  explicit SizedBuffer(uint32_t blockSize) : size(blockSize + 20), bytes(size + kGuardBytes, kGuard) {}
  bool GuardIntact() const {
    for (size_t i = size; i < bytes.size(); ++i)
      if (bytes[i] != kGuard) return false;
    return true;
  }
  uint16_t Count() const { return uint16_t(bytes[652] | bytes[653] << 8); }
  uint32_t size;
  std::vector<uint8_t> bytes;
};

TEST(SettingsBlock, CameraAnswersThatChangeBetweenReadsNeverOutgrowTheCallersBlock) {
  // The library reads the capability word at open and sizes the block from
  // it: 816 bytes below 0x600, else 656 + 4 per entry of the count it asks.
  struct Case {
    const char* what;
    std::vector<uint32_t> capabilities;  // at open, then in the block read
    std::vector<uint32_t> counts;        // the count asked, then in the block read
    bool applicationAsksTheCount;        // for a fixed block the library never does
    uint32_t expectedCount;
  } cases[] = {
      {"sized block, map grows to the largest a property holds", {0x600}, {2, 16383}, false, 2},
      {"sized block, map shrinks", {0x600}, {300, 1}, false, 300},
      {"sized block, unchanged map", {0x0601}, {48}, false, 48},
      {"sized block at open, fixed block later", {0x600, 0x500}, {300}, false, 40},
      {"fixed block at open, sized block and a count the application asked later",
       {0x500, 0x600}, {300}, true, 40},
      {"fixed block, small map asked by the application", {0x500}, {2, 16383}, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opened o = Open(c.capabilities, c.counts);
    const uint32_t capability = ReadCapabilityAsTheLibraryDoes(o.handle);
    const bool fixed = (capability & 0xFFFF) < 0x600;
    uint32_t count = 0;
    if (!fixed || c.applicationAsksTheCount) {
      ASSERT_EQ(GetFunctionMapNum(o.handle, &count), kOk);
      ASSERT_EQ(count, c.counts[0]);
    }
    SizedBuffer buffer(fixed ? 816 : 656 + 4 * count);
    ASSERT_EQ(ReadSetting(o.handle, kSettingsBlockId, buffer.bytes.data()), kOk);
    EXPECT_TRUE(buffer.GuardIntact());
    EXPECT_EQ(buffer.Count(), c.expectedCount);
    // Asked again, the count is the one the block was built from.
    ASSERT_EQ(GetFunctionMapNum(o.handle, &count), kOk);
    EXPECT_EQ(count, c.counts[0]);
    TransportSessionTable::Instance().Remove(o.handle);
  }
}

TEST(SettingsBlock, WithoutACountQueryOnlyTheFixedBlockIsWritten) {
  // A caller that never asked for the count can only have sized 816 bytes.
  for (uint32_t capability : {0x500u, 0x600u}) {
    SCOPED_TRACE(capability);
    Opened o = Open({capability}, {16383});
    SizedBuffer buffer(816);
    ASSERT_EQ(ReadSetting(o.handle, kSettingsBlockId, buffer.bytes.data()), kOk);
    EXPECT_TRUE(buffer.GuardIntact());
    EXPECT_EQ(buffer.Count(), 40);
    EXPECT_EQ(buffer.bytes[0], 0x5A);  // the camera's own area is there
    TransportSessionTable::Instance().Remove(o.handle);
  }
}

}  // namespace
}  // namespace brelm
