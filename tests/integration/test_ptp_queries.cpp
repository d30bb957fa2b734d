// Device and storage queries, the two-parameter operations and the raw
// pass-through, through the loaded library and the fake transport.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device_datasets.h"
#include "ptp_session_fixture.h"

namespace {

using ptptest::FromHex;
using ptptest::SessionTest;
using ptptest::Value;

// DeviceInfo datasets that real devices sent (tests/fixtures/devices).
// Control characters at the end of SerialNumber; DeviceVersion "1.00".
const char* const kDeviceInfoControlCharacters = devicedata::kDeviceInfoControlCharacters;
// SerialNumber of count 16 with no terminator.
const char* const kDeviceInfoUnterminatedSerial = devicedata::kDeviceInfoUnterminatedSerial;
// Empty SerialNumber and an empty DevicePropertiesSupported list.
const char* const kDeviceInfoEmptySerial = devicedata::kDeviceInfoEmptySerial;
// StorageInfo: description "Card", volume label "-20001".
const char* const kStorageInfoCard = devicedata::kStorageInfoCard;

std::string ItemString(const testenv::Recorder::Item& item) {
  return std::string(reinterpret_cast<const char*>(item.bytes.data() + 12));
}

class DeviceInfo : public SessionTest {};

TEST_F(DeviceInfo, RealDatasetsDeliverFourteenFieldsInOrder) {
  struct Case {
    const char* hex;
    const char* deviceVersion;
    std::string serial;
    uint32_t propertyCount;
  };
  const Case cases[] = {
      {kDeviceInfoControlCharacters, "1.00", "592D3134373631120405101052PG01464\x01\x02\x01", 4},
      {kDeviceInfoUnterminatedSerial, "%OUT_PAD:128%", "4002F9D1641284A0", 2},
      {kDeviceInfoEmptySerial, "01.0000", "", 0},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deviceVersion);
    recorder = {};
    Answer(0x1001, FromHex(c.hex));
    auto cb = recorder.callbacks();
    ASSERT_EQ(lib->GetDeviceInfo(device, &cb), 0);
    EXPECT_EQ(recorder.begins, std::vector<uint32_t>{3});
    EXPECT_EQ(recorder.ends, 1);
    ASSERT_EQ(recorder.items.size(), 14u);
    for (uint32_t i = 0; i < 14; ++i) EXPECT_EQ(recorder.items[i].tag, 0x10010000u + i);
    EXPECT_EQ(ItemString(recorder.items[12]), c.deviceVersion);
    EXPECT_EQ(ItemString(recorder.items[13]), c.serial);
    EXPECT_EQ(recorder.items[13].size, 272u);
    EXPECT_EQ(recorder.items[7].count, c.propertyCount);
    EXPECT_EQ(recorder.items[7].elementSize, 2u);
  }
}

TEST_F(DeviceInfo, UsesIdsZeroAndLeavesTheSessionsTransactionIdAlone) {
  Open();
  Answer(0x1001, FromHex(kDeviceInfoEmptySerial));
  uint32_t count = 0;
  ASSERT_EQ(lib->GetNumObjects(device, 0, 0, 0, &count), 0);
  auto cb = recorder.callbacks();
  ASSERT_EQ(lib->GetDeviceInfo(device, &cb), 0);
  ASSERT_EQ(lib->GetNumObjects(device, 0, 0, 0, &count), 0);
  ASSERT_EQ(commands().size(), 3u);
  const fake::Command& info = commands()[1];
  EXPECT_EQ(info.header.sessionId, 0u);
  EXPECT_EQ(info.header.transactionId, 0u);
  EXPECT_EQ(info.commandSize, 39u);
  EXPECT_EQ(info.responseCapacity, 0x100000u + 31);
  EXPECT_EQ(commands()[2].header.transactionId, commands()[0].header.transactionId + 1);
}

TEST_F(DeviceInfo, WalkStopsWhereTheDataOrTheCallerStops) {
  const std::vector<uint8_t> full = FromHex(kDeviceInfoEmptySerial);
  // Field boundaries of this dataset: 2, 6, 8, 49 (the description), 51, 93,
  // 109, 113, 117, 125 (the end of ImageFormats), ...
  struct Case {
    size_t bytes;
    int itemErrorAt;
    size_t items;
    int32_t result;
  };
  const Case cases[] = {
      {0, -1, 0, 0},            // no data: nothing delivered
      {49, -1, 4, 0},           // ends after field 3
      {48, -1, 3, 2},           // field 3 cut short: refused, nothing read past
      {125, -1, 10, 0},         // ends after field 9
      {121, -1, 9, 2},          // a list whose count claims more than came
      {full.size(), 3, 4, 7},   // the caller stops at field 3
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    recorder = {};
    recorder.itemErrorAt = c.itemErrorAt;
    recorder.itemError = 7;
    Answer(0x1001, std::vector<uint8_t>(full.begin(), full.begin() + c.bytes));
    auto cb = recorder.callbacks();
    EXPECT_EQ(lib->GetDeviceInfo(device, &cb), c.result);
    EXPECT_EQ(recorder.items.size(), c.items);
    EXPECT_EQ(recorder.ends, 1);
  }
}

TEST_F(DeviceInfo, FailuresBeforeDeliveryCallNothing) {
  Open();
  auto cb = recorder.callbacks();
  transport().queue.push_back({.result = 0x2002});
  EXPECT_EQ(lib->GetDeviceInfo(device, &cb), 0x2002);
  recorder.beginError = 5;
  Answer(0x1001, FromHex(kDeviceInfoEmptySerial));
  EXPECT_EQ(lib->GetDeviceInfo(device, &cb), 5);
  EXPECT_TRUE(recorder.items.empty());
  EXPECT_EQ(recorder.ends, 0);
  cb.onEnd = nullptr;
  EXPECT_EQ(lib->GetDeviceInfo(device, &cb), 96);
  auto good = recorder.callbacks();
  EXPECT_EQ(lib->GetDeviceInfo(0, &good), 96);
  EXPECT_EQ(lib->GetDeviceInfo(device + 1000, &good), 96);
}

class IdLists : public SessionTest {};

TEST_F(IdLists, StorageIdsAndObjectHandlesComeAsOneItem) {
  Open();
  std::vector<uint8_t> two;
  fake::PutU32(two, 2);
  fake::PutU32(two, 0x00010001);
  fake::PutU32(two, 0x00020001);
  Answer(0x1004, two);
  auto cb = recorder.callbacks();
  ASSERT_EQ(lib->GetStorageIDs(device, &cb), 0);
  ASSERT_EQ(recorder.items.size(), 1u);
  EXPECT_EQ(recorder.items[0].tag, 0x10040000u);
  EXPECT_EQ(recorder.items[0].count, 2u);
  EXPECT_EQ(recorder.items[0].size, 20u);
  uint32_t second = 0;
  std::memcpy(&second, recorder.items[0].bytes.data() + 16, 4);
  EXPECT_EQ(second, 0x00020001u);

  recorder = {};
  Answer(0x1007, {0, 0, 0, 0});
  cb = recorder.callbacks();
  ASSERT_EQ(lib->GetObjectHandles(device, 0xFFFFFFFF, 0x12343801, 0, &cb), 0);
  ASSERT_EQ(recorder.items.size(), 1u);
  EXPECT_EQ(recorder.items[0].tag, 0x10070000u);
  EXPECT_EQ(recorder.items[0].count, 0u);
  EXPECT_EQ(Params(commands().back()), (std::vector<uint32_t>{0xFFFFFFFF, 0x3801, 0}));
}

TEST_F(IdLists, ShortOrOverlongListsAreRefusedWithoutCallbacks) {
  Open();
  auto cb = recorder.callbacks();
  Answer(0x1007, {1, 0, 0});  // 33 bytes received
  EXPECT_EQ(lib->GetObjectHandles(device, 0, 0, 0, &cb), 2);
  EXPECT_TRUE(recorder.begins.empty());
  // A count that claims more handles than came: refused, nothing read past.
  Answer(0x1004, {0xFF, 0xFF, 0, 0, 1, 0, 0, 0});
  EXPECT_EQ(lib->GetStorageIDs(device, &cb), 2);
  EXPECT_TRUE(recorder.items.empty());
  EXPECT_EQ(recorder.ends, 1);
}

TEST_F(IdLists, StorageIdsLooksTheSessionUpBeforeTheTransport) {
  Open();
  auto cb = recorder.callbacks();
  EXPECT_EQ(lib->GetStorageIDs(device + 1000, &cb), 96);
  EXPECT_EQ(lib->GetStorageIDs(device, nullptr), 96);
  EXPECT_TRUE(commands().empty());
}

class StorageInfo : public SessionTest {
 protected:
  int32_t Read(const std::vector<uint8_t>& data, ptpclass::StorageInfoRecord* record) {
    Answer(0x1005, data);
    return lib->GetStorageInfo(device, 0x00010001, record);
  }
};

TEST_F(StorageInfo, RealDatasetFillsTheRecord) {
  Open();
  ptpclass::StorageInfoRecord record{};
  ASSERT_EQ(Read(FromHex(kStorageInfoCard), &record), 0);
  EXPECT_EQ(Value(record.StorageType), 4);
  EXPECT_EQ(Value(record.FilesystemType), 2);
  const uint64_t maxCapacity = record.MaxCapacity;
  const uint64_t freeBytes = record.FreeSpaceInBytes;
  EXPECT_EQ(maxCapacity, 0x3B5180000ull);
  EXPECT_EQ(freeBytes, 0x399BB8000ull);
  EXPECT_EQ(Value(record.FreeSpaceInImages), 0xFFFFFFFFu);
  EXPECT_STREQ(record.description, "Card");
  EXPECT_EQ(record.descriptionLength, 5);
  EXPECT_STREQ(record.volumeLabel, "-20001");
  EXPECT_EQ(record.volumeLabelLength, 7);
  EXPECT_EQ(Params(commands().back()), std::vector<uint32_t>{0x00010001});
}

TEST_F(StorageInfo, EmptyDescriptionPutsTheLabelRightAfterItsCount) {
  Open();
  std::vector<uint8_t> data(26, 0);
  fake::PutString(data, "");
  fake::PutString(data, "DISK");
  ptpclass::StorageInfoRecord record;
  std::memset(&record, 0xAA, sizeof record);
  ASSERT_EQ(Read(data, &record), 0);
  EXPECT_EQ(record.descriptionLength, 0);
  EXPECT_EQ(std::string(record.description, 260), std::string(260, '\0'));
  EXPECT_EQ(record.volumeLabelLength, 5);
  EXPECT_STREQ(record.volumeLabel, "DISK");
}

TEST_F(StorageInfo, DatasetsThatRunPastTheDataAreRefused) {
  Open();
  std::vector<uint8_t> full(26, 0x11);
  fake::PutString(full, "Card");
  fake::PutString(full, "Label");
  struct Case {
    size_t bytes;
    bool recordTouched;
  };
  // Fixed part cut; description cut; label count missing; label cut.
  for (const Case c : {Case{25, false}, Case{30, true}, Case{36, true}, Case{40, true}}) {
    SCOPED_TRACE(c.bytes);
    ptpclass::StorageInfoRecord record;
    std::memset(&record, 0xAA, sizeof record);
    EXPECT_EQ(Read(std::vector<uint8_t>(full.begin(), full.begin() + c.bytes), &record), 2);
    EXPECT_EQ(record.StorageType == 0xAAAA, !c.recordTouched);
  }
}

class NoDataOperations : public SessionTest {};

TEST_F(NoDataOperations, TwoParameterOperationsSendTheLowHalfOfParameterTwo) {
  using Method = int32_t (ptpclass::CPTPClass::*)(uint32_t, uint32_t, uint32_t);
  struct Case {
    Method method;
    uint16_t opcode;
  };
  const Case cases[] = {
      {&ptpclass::CPTPClass::DeleteObject, 0x100B},
      {&ptpclass::CPTPClass::InitiateCapture, 0x100E},
      {&ptpclass::CPTPClass::FormatStore, 0x100F},
      {&ptpclass::CPTPClass::SetObjectProtection, 0x1012},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opcode);
    commands().clear();
    EXPECT_EQ((lib.api()->*c.method)(device, 0x00010007, 0xABCD0001), 0);
    ASSERT_EQ(commands().size(), 1u);
    const fake::Command& sent = commands()[0];
    EXPECT_EQ(sent.header.opcode, c.opcode);
    EXPECT_EQ(Params(sent), (std::vector<uint32_t>{0x00010007, 0x0001}));
    EXPECT_EQ(sent.header.nextPhase, 5u);
    EXPECT_EQ(sent.commandSize, 38u);
    EXPECT_EQ(sent.responseCapacity, 30u);
    transport().queue.push_back({.result = 0x2019});
    EXPECT_EQ((lib.api()->*c.method)(device, 1, 2), 0x2019);
    EXPECT_EQ((lib.api()->*c.method)(device + 1000, 1, 2), 96);
    EXPECT_EQ((lib.api()->*c.method)(0, 1, 2), 96);
    EXPECT_EQ(commands().size(), 2u);
  }
}

TEST_F(NoDataOperations, NumObjectsReturnsResponseParameterOne) {
  Open();
  fake::Reply reply;
  reply.params[0] = 42;
  transport().queue.push_back(reply);
  uint32_t count = 7;
  ASSERT_EQ(lib->GetNumObjects(device, 0xFFFFFFFF, 0xFFFF3801, 0, &count), 0);
  EXPECT_EQ(count, 42u);
  EXPECT_EQ(Params(commands()[0]), (std::vector<uint32_t>{0xFFFFFFFF, 0x3801, 0}));
  EXPECT_EQ(lib->GetNumObjects(device, 0, 0, 0, nullptr), 96);
  EXPECT_EQ(lib->GetNumObjects(device + 1000, 0, 0, 0, &count), 96);
  EXPECT_EQ(count, 0u);
}

class Passthrough : public SessionTest {};

TEST_F(Passthrough, RawCommandGoesUnchangedAndLeavesTheTransactionIdAlone) {
  Open();
  uint32_t count = 0;
  ASSERT_EQ(lib->GetNumObjects(device, 0, 0, 0, &count), 0);
  struct {
    ptpclass::PtpCommandBlock header;
    uint8_t data[4];
  } raw{};
  raw.header.opcode = 0x9999;
  raw.header.sessionId = 77;
  raw.header.transactionId = 1234;
  raw.header.paramCount = 1;
  raw.header.params[0] = 5;
  raw.header.nextPhase = 4;
  std::memcpy(raw.data, "abcd", 4);
  uint8_t response[30 + 8] = {};
  uint32_t received = 0;
  fake::Reply reply;
  reply.data = {1, 2, 3};
  transport().queue.push_back(reply);
  ASSERT_EQ(lib->SendRawCommand(device, &raw.header, 42,
                                reinterpret_cast<ptpclass::PtpResponseBlock*>(response), 38,
                                &received),
            0);
  EXPECT_EQ(received, 33u);
  EXPECT_EQ(response[30 + 2], 3);
  ASSERT_EQ(lib->GetNumObjects(device, 0, 0, 0, &count), 0);
  ASSERT_EQ(commands().size(), 3u);
  const fake::Command& sent = commands()[1];
  EXPECT_EQ(sent.header.sessionId, 77u);
  EXPECT_EQ(sent.header.transactionId, 1234u);
  EXPECT_EQ(sent.commandSize, 42u);
  EXPECT_EQ(sent.responseCapacity, 38u);
  EXPECT_EQ(sent.data, (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
  EXPECT_EQ(commands()[2].header.transactionId, commands()[0].header.transactionId + 1);
}

TEST_F(Passthrough, RawCommandRefusesWhatCannotBeABlock) {
  Open();
  ptpclass::PtpCommandBlock command{};
  uint8_t response[31] = {};
  auto* block = reinterpret_cast<ptpclass::PtpResponseBlock*>(response);
  uint32_t received = 0;
  EXPECT_EQ(lib->SendRawCommand(0, &command, 38, block, 30, &received), 96);
  EXPECT_EQ(lib->SendRawCommand(device, nullptr, 38, block, 30, &received), 96);
  EXPECT_EQ(lib->SendRawCommand(device, &command, 37, block, 30, &received), 96);
  EXPECT_EQ(lib->SendRawCommand(device, &command, 38, block, 29, &received), 96);
  EXPECT_EQ(lib->SendRawCommand(device, &command, 38, block, 30, nullptr), 96);
  EXPECT_EQ(lib->SendRawCommand(device + 1000, &command, 38, block, 30, &received), 96);
  EXPECT_TRUE(commands().empty());
}

TEST_F(Passthrough, ObjectListFunctionsForwardTheValue) {
  Open();
  transport().calls.clear();
  EXPECT_EQ(lib->GetObjectListStatus(device, 0x1234), 0);
  transport().extendedResults["RebuildObjectList"] = 0x2002;
  EXPECT_EQ(lib->RebuildObjectList(device, 0x5678), 0x2002);
  EXPECT_EQ(lib->GetObjectListStatus(device + 1000, 1), 96);
  char expected[2][64];
  std::snprintf(expected[0], 64, "GetObjectListStatus 0x%x 0x1234", device);
  std::snprintf(expected[1], 64, "RebuildObjectList 0x%x 0x5678", device);
  EXPECT_EQ(transport().calls, (std::vector<std::string>{expected[0], expected[1]}));
}

TEST(PassthroughWithoutTransport, EverythingIsNotLoaded) {
  testenv::LibraryUnderTest lib("no-transport");
  ptpclass::PtpCommandBlock command{};
  uint8_t response[31] = {};
  uint32_t received = 0;
  EXPECT_EQ(lib->SendRawCommand(1, &command, 38,
                                reinterpret_cast<ptpclass::PtpResponseBlock*>(response), 30,
                                &received),
            7);
  EXPECT_EQ(lib->GetObjectListStatus(0, 1), 7);
  EXPECT_EQ(lib->RebuildObjectList(0, 1), 7);
}

}  // namespace
