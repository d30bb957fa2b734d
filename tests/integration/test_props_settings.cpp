// The settings block and its function map, and the search over collected
// item records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "integration/props_fixture.h"

namespace {

using propstest::PrivateLockDirectory;

class SettingsBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    transport()->Reset();
    cameraData()->Reset();
    for (size_t i = 0; i < transport()->settingsBlock.size(); ++i) {
      transport()->settingsBlock[i] = static_cast<uint8_t>(i * 7);
    }
    SetCount(40);
  }
  void TearDown() override {
    if (device != 0) {
      EXPECT_EQ(lib->CloseSession(device), 0);
    }
    EXPECT_FALSE(locks.AnyHeld());
  }
  // Opens with this capability word; bit 20 keeps open from reading the block.
  void OpenWith(uint32_t capability) {
    transport()->SetU32Property(0xD030, capability | 0x00100000);
    device = testenv::OpenFakeSession(lib);
    ASSERT_NE(device, 0u);
    transport()->calls.clear();
    transport()->commands.clear();
  }
  void SetCount(uint16_t count) { std::memcpy(transport()->settingsBlock.data() + 652, &count, 2); }
  void SetEntry(uint32_t index, uint32_t entry) {
    std::memcpy(transport()->settingsBlock.data() + 654 + 4 * index, &entry, 4);
  }
  void Attribute(uint16_t code, std::vector<uint8_t> value) {
    cameraData()->values[{"FakeCam", code}] = std::move(value);
  }
  size_t Calls(const std::string& prefix) {
    return static_cast<size_t>(std::count_if(
        transport()->calls.begin(), transport()->calls.end(),
        [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
  }
  // Reads the whole block once, so that the function map can be asked.
  void ReadBlock() {
    std::vector<uint8_t> copy(2000);
    uint32_t size = static_cast<uint32_t>(copy.size());
    ASSERT_EQ(lib->GetSettingsBlock(device, copy.data(), &size), 0);
  }
  fake::Transport* transport() { return lib.transport(); }
  fake::CameraData* cameraData() { return lib.cameraData(); }

  PrivateLockDirectory locks;
  testenv::LibraryUnderTest lib{"fake"};
  uint32_t device = 0;
};

TEST_F(SettingsBlock, SizeComesFromTheCapabilityWordOrTheFunctionMapCount) {
  struct Case {
    uint32_t capability;
    uint32_t functionMapCount;
    uint32_t size;
    size_t countCalls;
  } cases[] = {
      {0x000005FF, 99, 816, 0},
      {0xFFFF05FF, 99, 816, 0},  // only the low 16 bits count
      {0x00000600, 10, 696, 1},
      {0x00000700, 0, 656, 1},
      {0x00000600, 0xFFFF, 656 + 4 * 0xFFFF, 1},  // the most a 16-bit entry count holds
  };
  for (const Case& c : cases) {
    SetUp();
    transport()->functionMapCount = c.functionMapCount;
    OpenWith(c.capability);
    for (int round = 0; round < 2; ++round) {  // settled by the first call
      uint32_t size = 0;
      EXPECT_EQ(lib->GetSettingsBlock(device, nullptr, &size), 0);
      EXPECT_EQ(size, c.size) << std::hex << c.capability;
    }
    EXPECT_EQ(Calls("KTGetFunctionMapNum"), c.countCalls) << std::hex << c.capability;
    EXPECT_EQ(Calls("KTReadSetting"), 0u);
    TearDown();
    device = 0;
  }
}

TEST_F(SettingsBlock, CountBeyondSixteenBitsIsNoFunctionMap) {
  for (uint32_t count : {0x10000u, 0x3FFFFF5Bu, 0xFFFFFFFFu}) {
    SetUp();
    transport()->functionMapCount = count;
    OpenWith(0x600);
    uint32_t size = 0;
    EXPECT_EQ(lib->GetSettingsBlock(device, nullptr, &size), 2) << std::hex << count;
    EXPECT_EQ(Calls("KTReadSetting"), 0u);
    TearDown();
    device = 0;
  }
}

TEST_F(SettingsBlock, ReadOnceAndCopiedToTheCallersSize) {
  OpenWith(0);
  std::vector<uint8_t> copy(900, 0xEE);
  uint32_t size = 900;
  ASSERT_EQ(lib->GetSettingsBlock(device, copy.data(), &size), 0);
  EXPECT_EQ(size, 816u);
  EXPECT_TRUE(std::equal(copy.begin(), copy.begin() + 816, transport()->settingsBlock.begin()));
  EXPECT_EQ(copy[816], 0xEE);

  transport()->settingsBlock[0] = 0x55;  // not read again
  std::vector<uint8_t> part(10, 0);
  size = 10;
  ASSERT_EQ(lib->GetSettingsBlock(device, part.data(), &size), 0);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(part[0], 0);
  EXPECT_EQ(part[9], 63);
  EXPECT_EQ(Calls("KTReadSetting"), 1u);
  char expected[64];
  std::snprintf(expected, sizeof expected, "KTReadSetting 0x%x 0x9", device);
  EXPECT_EQ(transport()->calls.at(0), expected);

  size = 0;
  EXPECT_EQ(lib->GetSettingsBlock(device, part.data(), &size), 96);
  EXPECT_EQ(lib->GetSettingsBlock(device, part.data(), nullptr), 96);
  size = 10;
  EXPECT_EQ(lib->GetSettingsBlock(device + 1000, part.data(), &size), 96);
}

TEST_F(SettingsBlock, FailedReadKeepsNoBlockAndTheNextCallTriesAgain) {
  OpenWith(0);
  transport()->extendedResults["KTReadSetting"] = 0x2019;
  std::vector<uint8_t> copy(816);
  uint32_t size = 816;
  EXPECT_EQ(lib->GetSettingsBlock(device, copy.data(), &size), 0x2019);
  uint16_t present = 0;
  uint32_t value = 0;
  EXPECT_EQ(lib->GetFunctionMapEntry(device, 0, &present, &value), 96);  // nothing kept
  transport()->extendedResults.clear();
  EXPECT_EQ(lib->GetSettingsBlock(device, copy.data(), &size), 0);
  EXPECT_EQ(Calls("KTReadSetting"), 2u);
  EXPECT_EQ(lib->GetFunctionMapEntry(device, 0, &present, &value), 0);
}

// Outside session open the transport calls run under the device lock.
TEST_F(SettingsBlock, ReadByTheApplicationHoldsTheDeviceLock) {
  OpenWith(0x600);
  std::vector<std::string> heldIn;
  transport()->onExtended = [&](const char* name, const uintptr_t*, int) {
    if (locks.AnyHeld()) heldIn.push_back(name);
  };
  std::vector<uint8_t> copy(900);
  uint32_t size = 900;
  ASSERT_EQ(lib->GetSettingsBlock(device, copy.data(), &size), 0);
  transport()->onExtended = nullptr;
  EXPECT_EQ(heldIn, (std::vector<std::string>{"KTGetFunctionMapNum", "KTReadSetting"}));
}

TEST_F(SettingsBlock, FunctionMapEntriesAndTheirAdjustments) {
  SetEntry(0, 0x80000005);
  SetEntry(1, 0x00000007);  // bit 31 clear: absent
  SetEntry(26, 0x80000001);
  OpenWith(0);
  uint16_t present = 9;
  uint32_t value = 0x1234;
  EXPECT_EQ(lib->GetFunctionMapEntry(device, 0, &present, &value), 96);  // block not read yet
  ReadBlock();

  EXPECT_EQ(lib->GetFunctionMapEntry(device, 0, &present, &value), 0);
  EXPECT_EQ(present, 1);
  EXPECT_EQ(value, 5u);
  value = 0x1234;
  EXPECT_EQ(lib->GetFunctionMapEntry(device, 1, &present, &value), 0);
  EXPECT_EQ(present, 0);
  EXPECT_EQ(value, 0x1234u);

  // Entry 26 from the model's attributes 2, 3 and 4.
  struct Case {
    const char* name;
    std::vector<uint8_t> a2, a3, a4;
    uint32_t expected;
  } cases[] = {
      {"none known", {}, {}, {}, 0x00000001},
      {"all three", {1, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, 0x000B0001},
      {"attribute 3 is 0", {0, 0, 0, 0}, {0, 0, 0, 0}, {2, 0, 0, 0}, 0x00080001},
      {"other values", {2, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, 0x00000001},
      {"not four bytes", {1, 0}, {0, 0, 0, 0, 0}, {1, 0, 0, 0}, 0x00020001},
  };
  for (const Case& c : cases) {
    cameraData()->values.clear();
    if (!c.a2.empty()) Attribute(2, c.a2);
    if (!c.a3.empty()) Attribute(3, c.a3);
    if (!c.a4.empty()) Attribute(4, c.a4);
    EXPECT_EQ(lib->GetFunctionMapEntry(device, 26, &present, &value), 0) << c.name;
    EXPECT_EQ(present, 1) << c.name;
    EXPECT_EQ(value, c.expected) << c.name;
  }
  EXPECT_TRUE(transport()->commands.empty());

  EXPECT_EQ(lib->GetFunctionMapEntry(device, 40, &present, &value), 96);  // the count
  EXPECT_EQ(lib->GetFunctionMapEntry(device, 0x10000, &present, &value), 96);
  EXPECT_EQ(lib->GetFunctionMapEntry(device, 0, nullptr, &value), 96);
  EXPECT_EQ(lib->GetFunctionMapEntry(device, 0, &present, nullptr), 96);
  EXPECT_EQ(lib->GetFunctionMapEntry(device + 1000, 0, &present, &value), 96);
}

// The count is the camera's: entries it claims past the block are refused.
TEST_F(SettingsBlock, EntriesBeyondTheBlockAreRefused) {
  SetCount(0xFFFF);
  SetEntry(39, 0x80000027);  // the last whole entry of an 816-byte block
  OpenWith(0);
  ReadBlock();
  uint16_t present = 0;
  uint32_t value = 0;
  EXPECT_EQ(lib->GetFunctionMapEntry(device, 39, &present, &value), 0);
  EXPECT_EQ(value, 0x27u);
  for (uint32_t index : {40u, 41u, 1000u, 0xFFFEu}) {
    EXPECT_EQ(lib->GetFunctionMapEntry(device, index, &present, &value), 96) << index;
  }
}

// Collected records: tag, count, element size, then the values.
class Records {
 public:
  Records& Add(uint32_t tag, uint32_t count, uint32_t elementSize, size_t valueBytes) {
    const size_t at = bytes.size();
    bytes.resize(at + 12 + valueBytes, 0);
    std::memcpy(bytes.data() + at, &tag, 4);
    std::memcpy(bytes.data() + at + 4, &count, 4);
    std::memcpy(bytes.data() + at + 8, &elementSize, 4);
    starts.push_back(at);
    return *this;
  }
  uint32_t length() const { return static_cast<uint32_t>(bytes.size()); }
  std::vector<uint8_t> bytes;
  std::vector<size_t> starts;
};

TEST(FindItemRecord, WalksRecordsByTheirOwnSizes) {
  testenv::LibraryUnderTest lib("fake");
  Records r;
  r.Add(0x10140000, 1, 2, 2).Add(0x10140107, 1, 4, 4).Add(0x10140001, 3, 2, 6)
      .Add(0x10140107, 1, 4, 4);
  const void* found = nullptr;
  EXPECT_EQ(lib->FindItemRecord(0x10140107, r.bytes.data(), r.length(), 0, &found), 0);
  EXPECT_EQ(found, r.bytes.data() + r.starts[1]);
  EXPECT_EQ(lib->FindItemRecord(0x10140107, r.bytes.data(), r.length(), 1, &found), 0);
  EXPECT_EQ(found, r.bytes.data() + r.starts[3]);
  EXPECT_EQ(lib->FindItemRecord(0x10140107, r.bytes.data(), r.length(), 2, &found), 96);
  EXPECT_EQ(lib->FindItemRecord(0x10149999, r.bytes.data(), r.length(), 0, &found), 96);
  EXPECT_EQ(lib->FindItemRecord(0x10140000, r.bytes.data(), 11, 0, &found), 96);
  EXPECT_EQ(lib->FindItemRecord(0x10140000, nullptr, 100, 0, &found), 96);
  EXPECT_EQ(lib->FindItemRecord(0x10140000, r.bytes.data(), r.length(), 0, nullptr), 96);

  // A header inside the length matches even when its values run past it.
  const uint32_t cut = static_cast<uint32_t>(r.starts[3] + 12);
  EXPECT_EQ(lib->FindItemRecord(0x10140107, r.bytes.data(), cut, 1, &found), 0);
  EXPECT_EQ(lib->FindItemRecord(0x10140107, r.bytes.data(), cut - 1, 1, &found), 96);
}

TEST(FindItemRecord, SizesThatWouldWrapEndTheWalk) {
  testenv::LibraryUnderTest lib("fake");
  struct Case {
    uint32_t count, elementSize;
  } cases[] = {{0xFFFFFFFF, 0xFFFFFFFF}, {0xFFFFFFFF, 1}, {0x40000000, 4}, {0x80000000, 2}};
  for (const Case& c : cases) {
    Records r;
    r.Add(0x10140000, c.count, c.elementSize, 0).Add(0x10140001, 0, 2, 0);
    const void* found = nullptr;
    EXPECT_EQ(lib->FindItemRecord(0x10140001, r.bytes.data(), r.length(), 0, &found), 96)
        << c.count << " x " << c.elementSize;
  }
}

}  // namespace
