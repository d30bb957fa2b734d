// Property descriptors from the camera and from the camera-data library.
#include <gtest/gtest.h>

#include "integration/props_fixture.h"

namespace {

using propstest::FakeSession;
using propstest::FromHex;
using propstest::Tag;
using testenv::Recorder;

// The UINT16 value of an item (after its 12-byte header).
uint16_t ItemU16(const Recorder::Item& item) {
  uint16_t v = 0;
  if (item.bytes.size() >= 14) std::memcpy(&v, item.bytes.data() + 12, 2);
  return v;
}

std::vector<uint32_t> Tags(const Recorder& r) {
  std::vector<uint32_t> tags;
  for (const auto& item : r.items) tags.push_back(item.tag);
  return tags;
}

class Descriptors : public FakeSession {
 protected:
  // The camera answers 0x1014 for `code` with these descriptor bytes.
  void CameraSends(uint16_t code, std::vector<uint8_t> descriptor) {
    transport()->handlers[0x1014] = [code, descriptor](const fake::Command& c) {
      fake::Reply reply;
      if (c.header.params[0] != code) {
        reply.result = 0x200A;
        return reply;
      }
      reply.data = descriptor;
      return reply;
    };
  }
};

TEST_F(Descriptors, FromTheCameraEveryFieldInOrderAndTheTypeIsLearnt) {
  fake::Property battery;
  battery.dataType = 0x0002;
  battery.value = {85};
  battery.formFlag = 1;
  battery.form = {0, 100, 1};
  transport()->properties[0x5001] = battery;

  Recorder r;
  auto cb = r.callbacks();
  ASSERT_EQ(lib->GetDevicePropDesc(device, 0x5001, &cb, 0), 0);
  EXPECT_EQ(r.begins, std::vector<uint32_t>{3});
  EXPECT_EQ(r.ends, 1);
  EXPECT_EQ(Tags(r), (std::vector<uint32_t>{Tag(0), Tag(1), Tag(2), Tag(3), Tag(4), Tag(5), Tag(6),
                                            Tag(7), Tag(8)}));
  EXPECT_EQ(r.items[4].bytes.back(), 85);
  EXPECT_EQ(r.items[7].bytes.back(), 100);
  ASSERT_EQ(transport()->commands.size(), 1u);
  EXPECT_EQ(transport()->commands[0].header.params[0], 0x5001u);
  EXPECT_EQ(transport()->commands[0].header.paramCount, 1u);

  // The type is known now: the value comes with the short exchange.
  uint8_t value = 0;
  uint32_t size = 1;
  EXPECT_EQ(lib->GetDevicePropValue(device, 0x5001, &value, &size, 0), 0);
  EXPECT_EQ(value, 85);
  EXPECT_EQ(Opcodes(), (std::vector<uint16_t>{0x1014, 0x1015}));
}

TEST_F(Descriptors, FormsDecideTheRecordCount) {
  struct Case {
    uint8_t formFlag;
    std::vector<uint8_t> form;
    size_t records;
  } cases[] = {
      {0, {}, 6},
      {2, {0, 0}, 7},                    // count record, no values
      {2, {2, 0, 1, 0, 0, 0, 2, 0, 0, 0}, 9},
      {7, {}, 6},                        // an unknown form ends after the flag
  };
  for (const Case& c : cases) {
    fake::Property p;
    p.dataType = 0x0006;
    p.value = {1, 0, 0, 0};
    p.formFlag = c.formFlag;
    p.form = c.form;
    transport()->properties[0x5005] = p;
    Recorder r;
    auto cb = r.callbacks();
    EXPECT_EQ(lib->GetDevicePropDesc(device, 0x5005, &cb, 0), 0) << int(c.formFlag);
    EXPECT_EQ(r.items.size(), c.records) << int(c.formFlag);
  }
}

// Real devices' descriptors, odd ones included: each is walked without
// reading past it, decoded or refused with a clear result.
TEST_F(Descriptors, RealDeviceDatasets) {
  struct Case {
    const char* name;
    uint16_t code;
    const char* hex;
    int32_t result;
    size_t records;
  } cases[] = {
      {"range with step 0", 0xD222, "22d2060001000000000000000001000000003075000000000000", 0, 9},
      // DataType 0 is no type: the walk stops at the first value field.
      {"xml instead of a descriptor", 0xD101,
       "5e0000003c00440052004d0043004c004f0043004b0020007400790070006500", 96, 3},
      {"strings", 0xD401,
       "01d4ffff000100001257004d0050002000310030003b0020004e006100700073007400650072003b002000000000",
       0, 6},
      {"trailing byte", 0xD402,
       "02d4ffff000b690072006900760065007200200054003100300000000b690072006900760065007200200054003100"
       "300000000000",
       0, 6},
      {"datetime string", 0x5011,
       "1150ffff0110320030003100320030003100300031005400300030003000300030003000000010320030003200310030"
       "003400330030005400310037003400340032003100000000",
       0, 6},
      {"enumeration of 13", 0x5010,
       "105003000100000000020d00d007a4061405e803bc022c010000d4fe44fd18fcecfa5cf930f8", 0, 20},
      {"cut inside the enumeration", 0x5010, "105003000100000000020d00d007a406", 2, 9},
      {"cut inside a string", 0x5011, "1150ffff01103200300031", 2, 3},
  };
  for (const Case& c : cases) {
    CameraSends(c.code, FromHex(c.hex));
    Recorder r;
    auto cb = r.callbacks();
    EXPECT_EQ(lib->GetDevicePropDesc(device, c.code, &cb, 0), c.result) << c.name;
    EXPECT_EQ(r.items.size(), c.records) << c.name;
    EXPECT_EQ(r.ends, 1) << c.name;
  }
}

TEST_F(Descriptors, ShortRepliesAndCallerStopsEndTheRead) {
  CameraSends(0x5001, {});
  Recorder r;
  auto cb = r.callbacks();
  EXPECT_EQ(lib->GetDevicePropDesc(device, 0x5001, &cb, 0), 2);  // header only
  EXPECT_TRUE(r.begins.empty());

  transport()->SetU32Property(0x5001, 7);
  transport()->handlers.clear();
  Recorder stopAtBegin;
  stopAtBegin.beginError = 55;
  cb = stopAtBegin.callbacks();
  EXPECT_EQ(lib->GetDevicePropDesc(device, 0x5001, &cb, 0), 55);
  EXPECT_TRUE(stopAtBegin.items.empty());
  EXPECT_EQ(stopAtBegin.ends, 0);

  Recorder stopAtItem;
  stopAtItem.itemError = 66;
  stopAtItem.itemErrorAt = 1;
  cb = stopAtItem.callbacks();
  EXPECT_EQ(lib->GetDevicePropDesc(device, 0x5001, &cb, 0), 66);
  EXPECT_EQ(stopAtItem.items.size(), 2u);
  EXPECT_EQ(stopAtItem.ends, 1);

  // The lock was given back on every path.
  uint32_t value = 0, size = 4;
  EXPECT_EQ(lib->GetDevicePropValue(device, 0x5001, &value, &size, 0), 0);
  EXPECT_EQ(value, 7u);
}

TEST_F(Descriptors, ArgumentsAreCheckedFirst) {
  Recorder r;
  auto cb = r.callbacks();
  EXPECT_EQ(lib->GetDevicePropDesc(0, 0x5001, &cb, 0), 96);
  EXPECT_EQ(lib->GetDevicePropDesc(device, 0x5001, nullptr, 0), 96);
  auto noItem = cb;
  noItem.onItem = nullptr;
  EXPECT_EQ(lib->GetDevicePropDesc(device, 0x5001, &noItem, 0), 96);
  EXPECT_EQ(lib->GetDevicePropDesc(device + 1000, 0x5001, &cb, 0), 96);
  EXPECT_TRUE(transport()->commands.empty());
}

class LibraryDescriptors : public Descriptors {
 protected:
  // A UINT16 enumeration of {1, 2, 3}, current 2, as the library holds it.
  void LibraryKnows(uint16_t code, bool withValue) {
    std::vector<uint8_t> d;
    fake::PutU16(d, code);
    fake::PutU16(d, 0x0004);
    fake::PutU8(d, 1);
    fake::PutU16(d, 1);
    fake::PutU16(d, 2);
    fake::PutU8(d, 2);
    fake::PutU16(d, 3);
    for (uint16_t v : {1, 2, 3}) fake::PutU16(d, v);
    cameraData()->descriptors[{"FakeCam", code}] = d;
    if (withValue) cameraData()->values[{"FakeCam", code}] = {2, 0};
  }
};

TEST_F(LibraryDescriptors, AnsweredByTheLibraryAlone) {
  LibraryKnows(0x5005, true);
  Recorder r;
  auto cb = r.callbacks();
  ASSERT_EQ(lib->GetDevicePropDesc(device, 0x5005, &cb, 1), 0);
  EXPECT_EQ(r.items.size(), 10u);
  EXPECT_EQ(r.items[4].bytes, (std::vector<uint8_t>{4, 0, 0x14, 0x10, 1, 0, 0, 0, 2, 0, 0, 0, 2, 0}));
  EXPECT_TRUE(transport()->commands.empty());
  EXPECT_TRUE(transport()->calls.empty());  // no dependency for this code
  ASSERT_EQ(cameraData()->dependencyLists.size(), 1u);
  EXPECT_EQ(cameraData()->dependencyLists[0], std::vector<uint32_t>{0});
}

TEST_F(LibraryDescriptors, DependentPropertyGetsTheCamerasValue) {
  LibraryKnows(0xD00A, true);
  transport()->releaseControlBlock[8] = 3;
  Recorder r;
  auto cb = r.callbacks();
  ASSERT_EQ(lib->GetDevicePropDesc(device, 0xD00A, &cb, 0), 0);
  ASSERT_EQ(transport()->calls.size(), 1u);
  EXPECT_EQ(transport()->calls[0].rfind("KTReleaseControlEx 0x", 0), 0u);
  EXPECT_NE(transport()->calls[0].find(" 0xa 0x0 0x0 0x30 "), std::string::npos);
  ASSERT_EQ(cameraData()->dependencyLists.size(), 1u);
  EXPECT_EQ(cameraData()->dependencyLists[0], (std::vector<uint32_t>{3, 0}));
  EXPECT_TRUE(transport()->commands.empty());

  transport()->extendedResults["KTReleaseControlEx"] = 9;
  Recorder failed;
  cb = failed.callbacks();
  EXPECT_EQ(lib->GetDevicePropDesc(device, 0xD00A, &cb, 0), 2);
  EXPECT_TRUE(failed.begins.empty());
}

TEST_F(LibraryDescriptors, CurrentValueFromTheCameraWhenTheLibraryHasNone) {
  LibraryKnows(0x5005, false);
  fake::Property p;
  p.dataType = 0x0004;
  p.value = {3, 0};
  transport()->properties[0x5005] = p;
  Recorder r;
  auto cb = r.callbacks();
  ASSERT_EQ(lib->GetDevicePropDesc(device, 0x5005, &cb, 0), 0);
  ASSERT_EQ(r.items.size(), 10u);
  EXPECT_EQ(r.items[4].tag, Tag(4));
  EXPECT_EQ(ItemU16(r.items[4]), 3);  // the camera's, not the library's 2
  EXPECT_EQ(r.items[5].tag, Tag(5));      // the library's own CurrentValue was passed over

  // The camera read fails: the library's value, and the read's error at the end.
  transport()->properties.erase(0x5005);
  Recorder failed;
  cb = failed.callbacks();
  EXPECT_EQ(lib->GetDevicePropDesc(device, 0x5005, &cb, 0), 0x200A);
  ASSERT_EQ(failed.items.size(), 10u);
  EXPECT_EQ(ItemU16(failed.items[4]), 2);
  EXPECT_EQ(failed.ends, 1);
}

TEST_F(LibraryDescriptors, StringCurrentValueFromTheCameraInLibraryLayout) {
  std::vector<uint8_t> d;
  fake::PutU16(d, 0x5003);
  fake::PutU16(d, 0xFFFF);
  fake::PutU8(d, 1);
  auto text = propstest::LibraryString("640x480");
  d.insert(d.end(), text.begin(), text.end());
  d.insert(d.end(), text.begin(), text.end());
  fake::PutU8(d, 0);
  cameraData()->descriptors[{"FakeCam", 0x5003}] = d;
  fake::Property p;
  p.dataType = 0xFFFF;
  fake::PutString(p.value, "1024x768");
  transport()->properties[0x5003] = p;

  Recorder r;
  auto cb = r.callbacks();
  ASSERT_EQ(lib->GetDevicePropDesc(device, 0x5003, &cb, 0), 0);
  ASSERT_EQ(r.items.size(), 6u);
  EXPECT_EQ(r.items[3].size, 272u);
  EXPECT_STREQ(reinterpret_cast<const char*>(r.items[3].bytes.data() + 12), "640x480");
  EXPECT_STREQ(reinterpret_cast<const char*>(r.items[4].bytes.data() + 12), "1024x768");
}

TEST_F(LibraryDescriptors, LibraryDescriptorShorterThanItsFieldsEndsTheWalk) {
  LibraryKnows(0x5005, true);
  auto& d = cameraData()->descriptors[{"FakeCam", 0x5005}];
  d.resize(d.size() - 1);  // the last supported value is cut
  Recorder r;
  auto cb = r.callbacks();
  EXPECT_EQ(lib->GetDevicePropDesc(device, 0x5005, &cb, 0), 2);
  EXPECT_EQ(r.items.size(), 9u);
  EXPECT_EQ(r.ends, 1);

  cameraData()->failFill = 4;
  Recorder refused;
  cb = refused.callbacks();
  EXPECT_EQ(lib->GetDevicePropDesc(device, 0x5005, &cb, 0), 2);
  EXPECT_TRUE(refused.begins.empty());
}

TEST_F(LibraryDescriptors, AttributeCodesNeverReachTheCamera) {
  Recorder r;
  auto cb = r.callbacks();
  EXPECT_EQ(lib->GetDevicePropDesc(device, 0x0002, &cb, 0), 1);  // the library's answer
  uint32_t value = 0, size = 4;
  EXPECT_EQ(lib->GetDevicePropValue(device, 0x0002, &value, &size, 0), 1);
  EXPECT_TRUE(transport()->commands.empty());
  EXPECT_TRUE(r.begins.empty());
}

TEST_F(LibraryDescriptors, ModelDescriptorWithoutASession) {
  LibraryKnows(0x5005, true);
  Recorder r;
  auto cb = r.callbacks();
  EXPECT_EQ(lib->GetModelPropDesc("FakeCam", 0x5005, &cb, nullptr), 0);
  EXPECT_EQ(r.items.size(), 10u);
  EXPECT_EQ(r.ends, 1);

  Recorder unknown;
  cb = unknown.callbacks();
  EXPECT_EQ(lib->GetModelPropDesc("FakeCam", 0x5006, &cb, nullptr), 10);
  EXPECT_TRUE(unknown.begins.empty());
  cameraData()->failFill = 3;
  EXPECT_EQ(lib->GetModelPropDesc("FakeCam", 0x5005, &cb, nullptr), 10);
  EXPECT_EQ(lib->GetModelPropDesc("FakeCam", 0x5005, nullptr, nullptr), 96);
  EXPECT_TRUE(unknown.begins.empty());
}

// A library descriptor larger than the session's read limit is read whole.
TEST(DescriptorsWithSmallReadLimit, LibraryDescriptorLargerThanTheLimit) {
  testenv::LibraryUnderTest lib("fake");
  lib.transport()->Reset();
  lib.cameraData()->Reset();
  lib.transport()->SetU32Property(0xD02E, 8);
  const uint32_t device = testenv::OpenFakeSession(lib);
  ASSERT_NE(device, 0u);
  std::vector<uint8_t> d;
  fake::PutU16(d, 0x5005);
  fake::PutU16(d, 0x0006);
  fake::PutU8(d, 1);
  fake::PutU32(d, 1);
  fake::PutU32(d, 2);
  fake::PutU8(d, 2);
  fake::PutU16(d, 4);
  for (uint32_t v : {1u, 2u, 3u, 4u}) fake::PutU32(d, v);
  lib.cameraData()->descriptors[{"FakeCam", 0x5005}] = d;
  lib.cameraData()->values[{"FakeCam", 0x5005}] = std::vector<uint8_t>(24, 7);

  Recorder r;
  auto cb = r.callbacks();
  EXPECT_EQ(lib->GetDevicePropDesc(device, 0x5005, &cb, 0), 0);
  EXPECT_EQ(r.items.size(), 11u);
  uint8_t value[24] = {};
  uint32_t size = sizeof value;
  EXPECT_EQ(lib->GetDevicePropValue(device, 0x5005, value, &size, 0), 0);
  EXPECT_EQ(size, 24u);
  EXPECT_EQ(value[23], 7);
  EXPECT_EQ(lib->CloseSession(device), 0);
}

TEST(DescriptorsWithoutCameraData, CameraAnswersUnlessModelDataIsRequired) {
  testenv::LibraryUnderTest lib("no-cameradata");
  lib.transport()->Reset();
  const uint32_t device = testenv::OpenFakeSession(lib);
  ASSERT_NE(device, 0u);
  lib.transport()->commands.clear();
  Recorder r;
  auto cb = r.callbacks();
  EXPECT_EQ(lib->GetDevicePropDesc(device, 0xD02E, &cb, 0), 0);
  EXPECT_EQ(lib->GetDevicePropDesc(device, 0xD02E, &cb, 1), 7);
  EXPECT_EQ(lib->GetDevicePropDesc(device, 0x0002, &cb, 0), 7);
  uint32_t value = 0, size = 4;
  EXPECT_EQ(lib->GetDevicePropValue(device, 0x0002, &value, &size, 0), 7);
  EXPECT_EQ(lib->GetDevicePropValue(device, 0xD02E, &value, &size, 1), 7);
  EXPECT_EQ(lib.transport()->commands.size(), 1u);
  Recorder m;
  cb = m.callbacks();
  EXPECT_EQ(lib->GetModelPropDesc("FakeCam", 0x5005, &cb, nullptr), 7);
  EXPECT_EQ(lib->CloseSession(device), 0);
}

}  // namespace
