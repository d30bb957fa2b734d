// Property values: reading from the library or the camera, and setting them.
#include <gtest/gtest.h>

#include "integration/props_fixture.h"

namespace {

using propstest::FakeSession;

using Values = FakeSession;

TEST_F(Values, TooSmallBufferIsRefusedAndTheSizeKept) {
  cameraData()->values[{"FakeCam", 0x5005}] = {1, 2, 3, 4, 5, 6};
  uint8_t buffer[8] = {};
  uint32_t size = 5;
  EXPECT_EQ(lib->GetDevicePropValue(device, 0x5005, buffer, &size, 0), 100);
  EXPECT_EQ(size, 5u);
  size = 6;
  EXPECT_EQ(lib->GetDevicePropValue(device, 0x5005, buffer, &size, 0), 0);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(buffer[5], 6);
  EXPECT_TRUE(transport()->commands.empty());

  // From the camera, by descriptor first and then by the short exchange.
  transport()->SetU32Property(0x5007, 0xAABBCCDD);
  for (uint16_t opcode : {0x1014, 0x1015}) {
    size = 3;
    EXPECT_EQ(lib->GetDevicePropValue(device, 0x5007, buffer, &size, 0), 100) << opcode;
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(Opcodes().back(), opcode);
  }
  uint32_t value = 0;
  size = 4;
  EXPECT_EQ(lib->GetDevicePropValue(device, 0x5007, &value, &size, 0), 0);
  EXPECT_EQ(value, 0xAABBCCDDu);
}

TEST_F(Values, StringsComeInNativeForm) {
  fake::Property p;
  p.dataType = 0xFFFF;
  fake::PutString(p.value, "abc");
  transport()->properties[0x5003] = p;
  for (int round = 0; round < 2; ++round) {  // by descriptor, then by 0x1015
    char buffer[261] = {};
    uint32_t size = sizeof buffer;
    ASSERT_EQ(lib->GetDevicePropValue(device, 0x5003, buffer, &size, 0), 0);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(buffer[0], 4);
    EXPECT_STREQ(buffer + 1, "abc");
  }
}

TEST_F(Values, ShortAndFailedRepliesAndArguments) {
  uint32_t value = 0, size = 4;
  transport()->queue.push_back(fake::Reply{});  // header only
  EXPECT_EQ(lib->GetDevicePropValue(device, 0x5007, &value, &size, 0), 2);
  fake::Reply failing;
  failing.result = 0x2002;
  transport()->queue.push_back(failing);
  EXPECT_EQ(lib->GetDevicePropValue(device, 0x5007, &value, &size, 0), 0x2002);
  // A descriptor that ends inside its CurrentValue.
  fake::Reply cut;
  cut.data = {0x07, 0x50, 0x06, 0x00, 0x00, 1, 0, 0, 0, 2, 0};
  transport()->queue.push_back(cut);
  EXPECT_EQ(lib->GetDevicePropValue(device, 0x5007, &value, &size, 0), 2);

  EXPECT_EQ(lib->GetDevicePropValue(0, 0x5007, &value, &size, 0), 96);
  EXPECT_EQ(lib->GetDevicePropValue(device, 0x5007, nullptr, &size, 0), 96);
  EXPECT_EQ(lib->GetDevicePropValue(device, 0x5007, &value, nullptr, 0), 96);
  EXPECT_EQ(lib->GetDevicePropValue(device + 1000, 0x5007, &value, &size, 0), 96);

  // The library filling nothing, or failing to fill, is no answer.
  cameraData()->values[{"FakeCam", 0x5009}] = {};
  EXPECT_EQ(lib->GetDevicePropValue(device, 0x5009, &value, &size, 0), 2);
  cameraData()->values[{"FakeCam", 0x5009}] = {1};
  cameraData()->failFill = 8;
  EXPECT_EQ(lib->GetDevicePropValue(device, 0x5009, &value, &size, 0), 2);
}

TEST_F(Values, DependencyValuesComeFromTheReleaseControlBlock) {
  struct Case {
    uint16_t code;
    std::vector<uint32_t> list;
  } cases[] = {
      {0xD01E, {0x0201, 0}},  // u16 at 28
      {0xD00A, {0x07, 0}},    // u8 at 8
      {0xD01C, {0x07, 0}},
      {0xD040, {0x07, 0}},
      {0x5001, {0}},
  };
  transport()->releaseControlBlock[8] = 7;
  transport()->releaseControlBlock[28] = 0x01;
  transport()->releaseControlBlock[29] = 0x02;
  for (const Case& c : cases) {
    ClearLogs();
    cameraData()->values[{"FakeCam", c.code}] = {9};
    uint8_t value = 0;
    uint32_t size = 1;
    ASSERT_EQ(lib->GetDevicePropValue(device, c.code, &value, &size, 0), 0) << c.code;
    ASSERT_EQ(cameraData()->dependencyLists.size(), 1u);
    EXPECT_EQ(cameraData()->dependencyLists[0], c.list) << c.code;
    EXPECT_EQ(transport()->calls.size(), c.list.size() - 1) << c.code;
  }
  transport()->extendedResults["KTReleaseControlEx"] = 5;
  uint8_t value = 0;
  uint32_t size = 1;
  EXPECT_EQ(lib->GetDevicePropValue(device, 0xD01E, &value, &size, 0), 2);
}

TEST_F(Values, ModelValueQueryStoresTheSizeWhateverTheResult) {
  cameraData()->values[{"Some Model", 0x0003}] = {0, 0, 0, 0};
  uint32_t size = 77;
  EXPECT_EQ(lib->GetModelPropValue("Some Model", 0x0003, nullptr, nullptr, &size), 0);
  EXPECT_EQ(size, 4u);
  size = 77;
  EXPECT_NE(lib->GetModelPropValue("Other", 0x0003, nullptr, nullptr, &size), 0);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(lib->GetModelPropValue("Some Model", 0x0003, nullptr, nullptr, nullptr), 0);
}

TEST_F(Values, SetEncodesByTheCamerasType) {
  fake::Property p;
  p.dataType = 0x0004;
  p.value = {1, 0};
  transport()->properties[0x5005] = p;
  const uint16_t value = 0x0203;
  ASSERT_EQ(lib->SetDevicePropValue(device, 0x5005, &value), 0);
  EXPECT_EQ(Opcodes(), (std::vector<uint16_t>{0x1014, 0x1016}));
  const fake::Command& set = transport()->commands.back();
  EXPECT_EQ(set.header.nextPhase, 4u);
  EXPECT_EQ(set.header.params[0], 0x5005u);
  EXPECT_EQ(set.data, (std::vector<uint8_t>{3, 2}));
  // The type is cached now, and the camera data library is never asked.
  ASSERT_EQ(lib->SetDevicePropValue(device, 0x5005, &value), 0);
  EXPECT_EQ(Opcodes().back(), 0x1016);
  EXPECT_EQ(Opcodes().size(), 3u);
  EXPECT_TRUE(cameraData()->calls.empty());

  fake::Property s;
  s.dataType = 0xFFFF;
  fake::PutString(s.value, "x");
  transport()->properties[0x5003] = s;
  const char text[] = "\x03" "ab";
  ASSERT_EQ(lib->SetDevicePropValue(device, 0x5003, text), 0);
  EXPECT_EQ(transport()->commands.back().data,
            (std::vector<uint8_t>{3, 'a', 0, 'b', 0, 0, 0}));

  EXPECT_EQ(lib->SetDevicePropValue(0, 0x5005, &value), 96);
  EXPECT_EQ(lib->SetDevicePropValue(device, 0x5005, nullptr), 96);
  transport()->properties.erase(0x5009);
  EXPECT_EQ(lib->SetDevicePropValue(device, 0x5009, &value), 0x200A);
}

// The first data type the camera tells stays for the session.
TEST_F(Values, TheFirstTypeLearntStays) {
  fake::Property p;
  p.dataType = 0x0004;
  p.value = {0x34, 0x12};
  transport()->properties[0x5008] = p;
  uint32_t value = 0, size = 4;
  ASSERT_EQ(lib->GetDevicePropValue(device, 0x5008, &value, &size, 0), 0);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(value, 0x1234u);

  // Its descriptor now says UINT32; the value is still read as UINT16.
  p.dataType = 0x0006;
  p.value = {0x78, 0x56, 0x34, 0x12};
  transport()->properties[0x5008] = p;
  testenv::Recorder r;
  auto cb = r.callbacks();
  ASSERT_EQ(lib->GetDevicePropDesc(device, 0x5008, &cb, 0), 0);
  value = 0;
  size = 4;
  ASSERT_EQ(lib->GetDevicePropValue(device, 0x5008, &value, &size, 0), 0);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(value, 0x5678u);
  EXPECT_EQ(Opcodes(), (std::vector<uint16_t>{0x1014, 0x1014, 0x1015}));
}

// Values that have no wire form are refused before anything is sent.
TEST_F(Values, SetRefusesWhatCannotBeEncoded) {
  fake::Property text;
  text.dataType = 0xFFFF;
  fake::PutString(text.value, "x");
  transport()->properties[0x5003] = text;
  fake::Property untyped;
  untyped.dataType = 0x0000;
  untyped.value = {};
  transport()->properties[0x5004] = untyped;

  std::string tooLong(1, static_cast<char>(255));
  tooLong += std::string(256, 'w');  // 256 units: more than a PTP string holds
  tooLong.push_back('\0');
  EXPECT_EQ(lib->SetDevicePropValue(device, 0x5003, tooLong.data()), 96);
  const uint8_t byte = 1;
  EXPECT_EQ(lib->SetDevicePropValue(device, 0x5004, &byte), 96);
  for (uint16_t opcode : Opcodes()) EXPECT_NE(opcode, 0x1016);

  std::string fits(1, static_cast<char>(255));
  fits += std::string(254, 'w');
  fits.push_back('\0');
  EXPECT_EQ(lib->SetDevicePropValue(device, 0x5003, fits.data()), 0);
  EXPECT_EQ(transport()->commands.back().data.size(), 1u + 2 * 255);
}

TEST(ValuesWithSmallWriteLimit, ValueLargerThanTheCameraTakesIsNotSent) {
  testenv::LibraryUnderTest lib("fake");
  lib.transport()->Reset();
  lib.cameraData()->Reset();
  lib.transport()->SetU32Property(0xD02F, 16);
  const uint32_t device = testenv::OpenFakeSession(lib);
  ASSERT_NE(device, 0u);
  fake::Property p;
  p.dataType = 0x4006;  // AUINT32
  fake::PutU32(p.value, 0);
  lib.transport()->properties[0x5010] = p;

  uint32_t three[4] = {3, 1, 2, 3};  // 16 bytes encoded: fits
  EXPECT_EQ(lib->SetDevicePropValue(device, 0x5010, three), 0);
  EXPECT_EQ(lib.transport()->commands.back().data.size(), 16u);
  const size_t sent = lib.transport()->commands.size();
  uint32_t four[5] = {4, 1, 2, 3, 4};  // 20 bytes
  EXPECT_EQ(lib->SetDevicePropValue(device, 0x5010, four), 96);
  uint32_t huge[1] = {0x40000000};  // a count no buffer holds: refused before reading
  EXPECT_EQ(lib->SetDevicePropValue(device, 0x5010, huge), 96);
  EXPECT_EQ(lib.transport()->commands.size(), sent);

  uint32_t limit = 0;
  EXPECT_EQ(propstest::GetSessionPropValue(lib.api(), device, 0xD02F, &limit), 0);
  EXPECT_EQ(limit, 16u);
  EXPECT_EQ(lib->CloseSession(device), 0);
}

}  // namespace
