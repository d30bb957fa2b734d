#include "responder_fixture.h"

namespace virtualcam {
namespace {

std::vector<uint8_t> U16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
std::vector<uint8_t> U32(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

TEST_F(ResponderTest, PropertiesTheLibraryReadsAtOpen) {
  CameraSettings settings;
  settings.maxReadSize = 65536;
  settings.capabilityWord = 0x0700;
  Make(settings);
  Open();
  EXPECT_EQ(Run(op::kGetDevicePropValue, {0xD02E}).data, U32(65536));
  EXPECT_EQ(Run(op::kGetDevicePropValue, {0xD030}).data, U32(0x0700));
  Result model = Run(op::kGetDevicePropValue, {0xD032});
  ptpcore::DatasetReader r(model.data.data(), model.data.size());
  EXPECT_EQ(r.String(), "Virtual Camera");
  Result map = Run(op::kGetDevicePropValue, {0xD033});
  ptpcore::DatasetReader m(map.data.data(), map.data.size());
  ASSERT_EQ(m.U32(), 48u);
  EXPECT_EQ(m.U32(), 0xC0000001u);  // present, bit 30
}

TEST_F(ResponderTest, SetValueIsCheckedAgainstTheForm) {
  Open();
  struct Case {
    uint16_t code;
    std::vector<uint8_t> value;
    uint16_t expected;
  } cases[] = {
      {0x5007, U16(800), rc::kOK},                        // enumeration member
      {0x5007, U16(801), rc::kInvalidDevicePropValue},    // not in the enumeration
      {0x5007, {0x20}, rc::kInvalidDevicePropFormat},     // too short
      {0x5007, {1, 2, 3}, rc::kInvalidDevicePropFormat},  // too long
      {0x500D, U32(300000), rc::kOK},                     // range maximum
      {0x500D, U32(300001), rc::kInvalidDevicePropValue},
      {0x500D, U32(0), rc::kInvalidDevicePropValue},
      {0xD01D, U16(10), rc::kOK},
      {0xD00C, {3}, rc::kOK},
      {0xD00C, {4}, rc::kInvalidDevicePropValue},
      {0x5001, {50}, rc::kAccessDenied},  // battery level is read-only
      {0xD02E, U32(1), rc::kAccessDenied},
      {0x5003, {3, 'x', 0, 0, 0, 0, 0}, rc::kInvalidDevicePropValue},
      {0x5003, {3, 'x', 0}, rc::kInvalidDevicePropFormat},  // string shorter than its count
      {0x9999, {0}, rc::kDevicePropNotSupported},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(op::kSetDevicePropValue, {c.code}, &c.value).code, c.expected)
        << std::hex << c.code;
  }
  EXPECT_EQ(Run(op::kGetDevicePropValue, {0x5007}).data, U16(800));
  Result desc = Run(op::kGetDevicePropDesc, {0x5007});
  ASSERT_GE(desc.data.size(), 10u);
  EXPECT_EQ(desc.data[2] | desc.data[3] << 8, dt::kUint16);
  EXPECT_EQ(desc.data[9], 2);  // enumeration form
  EXPECT_EQ(Run(op::kResetDevicePropValue, {0x5007}).code, rc::kOK);
  EXPECT_EQ(Run(op::kGetDevicePropValue, {0x5007}).data, U16(560));
  // 0xFFFFFFFF resets everything settable, and says so for what changed.
  events.clear();
  EXPECT_EQ(Run(op::kResetDevicePropValue, {0xFFFFFFFF}).code, rc::kOK);
  EXPECT_EQ(Run(op::kGetDevicePropValue, {0x500D}).data, U32(80));
  EXPECT_EQ(Run(op::kGetDevicePropValue, {0xD00C}).data, std::vector<uint8_t>{1});
  ASSERT_EQ(events.size(), 3u);  // 0x500D, 0xD00C, 0xD01D
  for (const CameraEvent& e : events) EXPECT_EQ(e.code, ev::kDevicePropChanged);
}

TEST_F(ResponderTest, VendorBlocksComeBackFromTheirReads) {
  Open();
  std::vector<uint8_t> block(100);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i);
  for (auto [send, read] : std::vector<std::pair<uint16_t, uint16_t>>{
           {0x9A09, 0x9A0A}, {0x9A0B, 0x9A0C}, {0x9A0F, 0x9A10}, {0x9A11, 0x9A12},
           {0x9A13, 0x9A14}, {0x9A17, 0x9A16}}) {
    EXPECT_EQ(Run(read, {30}).data, std::vector<uint8_t>(30)) << std::hex << read;  // unwritten
    ASSERT_EQ(Run(send, {100}, &block).code, rc::kOK) << std::hex << send;
    EXPECT_EQ(Run(read, {100}).data, block) << std::hex << read;
    EXPECT_EQ(Run(read, {60}).data.size(), 60u);
    EXPECT_EQ(Run(send, {99}, &block).code, rc::kInvalidParameter);  // size disagrees
  }
  std::vector<uint8_t> forty(40, 0x5A);
  ASSERT_EQ(Run(0x9A07, {}, &forty).code, rc::kOK);
  EXPECT_EQ(Run(0x9A08, {0}).data, forty);
  EXPECT_EQ(Run(0x9A04, {7, 16}).data, std::vector<uint8_t>(16));
  ASSERT_EQ(Run(0x9A18, {7, 0, 0, 100}, &block).code, rc::kOK);
  EXPECT_EQ(Run(0x9A04, {7, 100}).data, block);
  ASSERT_EQ(Run(0x9011, {3}, &block).code, rc::kOK);
  EXPECT_EQ(Run(0x9010, {3}).data, block);
  EXPECT_EQ(Run(0x9010, {4}).code, rc::kInvalidParameter);  // nothing kept under 4
  ASSERT_EQ(Run(0x9002, {5, 42}).code, rc::kOK);
  EXPECT_EQ(Run(0x901E, {5}).params[0], 42u);
  EXPECT_EQ(Run(0x9001, {1, 2}).params, (std::vector<uint32_t>{1, 2}));

  Result list = Run(0x9020);
  ptpcore::DatasetReader r(list.data.data(), list.data.size());
  EXPECT_GT(r.U32(), 50u);
  Result entries = Run(0x9021, {0, 0, 0, 0});
  ASSERT_EQ(entries.code, rc::kOK);
  EXPECT_EQ(entries.data.size(), 4 + 28 * size_t(entries.params[0]));
  Result log = Run(0x901D);
  EXPECT_EQ(log.params[0], log.data.size());
  EXPECT_EQ(Run(0x900E).data.size(), 20u);
  EXPECT_EQ(Run(0x900F).data.size() % 16, 0u);
  Result frame = Run(0x9A19, {1 << 20});
  ASSERT_EQ(frame.code, rc::kOK);
  EXPECT_EQ(frame.data[0], 0xFF);
  EXPECT_EQ(Run(0x9A19, {10}).code, rc::kInvalidParameter);

  ptpcore::DatasetWriter text;
  text.String("hello");
  std::vector<uint8_t> ptpString = text.Take();
  EXPECT_EQ(Run(0x9006, {}, &ptpString).params[0], 6u);
  EXPECT_EQ(Run(0x9013).data, (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
}

// A served camera outlives many sessions and initiators: what keyed stores
// keep must stay bounded and go with the session.
TEST_F(ResponderTest, KeyedVendorBlocksAreBoundedAndEndWithTheSession) {
  struct Case {
    uint16_t store, read;
    size_t room;
    bool neverStoredIsRefused;  // 0x9010 refuses, 0x9A04 reads zeros
  } cases[] = {{0x9011, 0x9010, 16, true}, {0x9A18, 0x9A04, 4, false}};
  for (const Case& c : cases) {
    Open();
    auto store = [&](uint32_t key) {
      std::vector<uint8_t> block(64, uint8_t(key));
      return Run(c.store, {key, 0, 0, uint32_t(block.size())}, &block).code;
    };
    auto held = [&](uint32_t key) {
      Result r = Run(c.read, {key, 64});
      if (c.neverStoredIsRefused) return r.code == rc::kOK;
      return r.code == rc::kOK && r.data == std::vector<uint8_t>(64, uint8_t(key));
    };
    for (uint32_t key = 1; key <= c.room; ++key) ASSERT_EQ(store(key), rc::kOK);
    ASSERT_EQ(store(1), rc::kOK);  // stored again: now the newest
    ASSERT_EQ(store(100), rc::kOK);
    EXPECT_TRUE(held(1)) << std::hex << c.store;
    EXPECT_FALSE(held(2)) << std::hex << c.store;  // the oldest made room
    EXPECT_TRUE(held(3)) << std::hex << c.store;
    EXPECT_TRUE(held(100)) << std::hex << c.store;
    ASSERT_EQ(Run(op::kCloseSession).code, rc::kOK);
    Open();
    EXPECT_FALSE(held(100)) << std::hex << c.store;
    if (c.neverStoredIsRefused) {
      EXPECT_EQ(Run(c.read, {100}).code, rc::kInvalidParameter);
    }
    ASSERT_EQ(Run(op::kCloseSession).code, rc::kOK);
  }
}

}  // namespace
}  // namespace virtualcam
