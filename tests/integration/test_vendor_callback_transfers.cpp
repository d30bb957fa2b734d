// The vendor reads that hand their data over through the caller's callbacks,
// and the send whose data the caller supplies.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "integration/vendor_fixture.h"

namespace vendortest {
namespace {

using ptpclass::CallerCallbacks;
using ptpclass::CPTPClass;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kTransportFailure = 0x2002;

using ReadCall = std::function<int32_t(CPTPClass*, uint32_t, CallerCallbacks*)>;
// clang-format off
const std::map<uint16_t, ReadCall> kReads = {
  {0x900F, [](CPTPClass* c, uint32_t d, CallerCallbacks* cb) { return c->GetVendorData900F(d, cb); }},
  {0x9010, [](CPTPClass* c, uint32_t d, CallerCallbacks* cb) { return c->GetVendorData9010(d, 7, cb); }},
  {0x9013, [](CPTPClass* c, uint32_t d, CallerCallbacks* cb) { return c->GetVendorData9013(d, cb); }},
  {0x901D, [](CPTPClass* c, uint32_t d, CallerCallbacks* cb) { return c->GetVendorData901D(d, cb); }},
  {0x9020, [](CPTPClass* c, uint32_t d, CallerCallbacks* cb) { return c->GetVendorData9020(d, cb); }},
  {0x9021, [](CPTPClass* c, uint32_t d, CallerCallbacks* cb) { return c->GetVendorData9021(d, 1, 2, 3, 4, cb); }},
};
// clang-format on

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
Bytes U32(uint32_t v) {
  Bytes b;
  fake::PutU32(b, v);
  return b;
}
Bytes Cut(Bytes b, size_t n) {
  b.resize(n);
  return b;
}
// An ItemRecord as handed to onItem: the header, then the values.
Bytes Item(uint32_t tag, uint32_t count, uint32_t elementSize, const Bytes& values) {
  return Join({U32(tag), U32(count), U32(elementSize), values});
}

// One 0x9021 entry on the wire (28 bytes) and as the caller receives it.
struct Entry {
  uint32_t value1;
  uint16_t value2;
  uint8_t value3;
  uint32_t value4, value5;
  std::string text;  // up to 13 characters; 13 leave no terminator

  Bytes Wire() const {
    Bytes b;
    fake::PutU32(b, value1);
    fake::PutU16(b, value2);
    fake::PutU8(b, value3);
    fake::PutU32(b, value4);
    fake::PutU32(b, value5);
    Bytes field(13, 0);
    std::memcpy(field.data(), text.data(), text.size());
    return Join({b, field});
  }
  Bytes Delivered() const {
    Bytes record(279, 0);
    std::memcpy(&record[0], &value1, 4);
    std::memcpy(&record[4], &value2, 2);
    record[6] = value3;
    std::memcpy(&record[10], &value4, 4);
    std::memcpy(&record[14], &value5, 4);
    record[18] = text.empty() ? 0 : static_cast<uint8_t>(text.size() + 1);
    std::memcpy(&record[19], text.data(), text.size());
    return Item(0x90210000, 1, 279, record);
  }
};
const Entry kFive{0x11223344, 0x5566, 0x77, 0x8899AABB, 0xCCDDEEFF, "abcde"};
const Entry kEmpty{1, 2, 3, 4, 5, ""};
const Entry kFull{9, 8, 7, 6, 5, "thirteen-char"};
const Bytes kSkippedWord = {0xDE, 0xAD, 0xBE, 0xEF};

struct ReplyCase {
  const char* name;
  uint16_t opcode;
  Bytes data;
  uint32_t param1 = 0;
  std::optional<uint32_t> received;  // a count the transport claims instead
  int32_t result = 0;
  std::optional<std::vector<Bytes>> items;  // nullopt: no callback at all
};

// clang-format off
const std::vector<ReplyCase>& ReplyCases() {
  static const std::vector<ReplyCase> cases = {
    {"900F two records, the last 8 bytes ignored", 0x900F, Counting(40), 0, {}, 0,
     std::vector<Bytes>{Item(0x900F0000, 1, 16, Counting(16)), Item(0x900F0000, 1, 16, Counting(16, 17))}},
    {"900F 15 bytes hold no record", 0x900F, Counting(15), 0, {}, 0, std::nullopt},
    {"900F without a data byte", 0x900F, {}, 0, {}, 2, std::nullopt},

    {"9010 one byte", 0x9010, {0x42}, 0, {}, 0, std::vector<Bytes>{{0x42}}},
    {"9010 offered more than 65536 bytes", 0x9010, Counting(70000), 0, {}, 0, std::vector<Bytes>{Counting(65536)}},
    {"9010 without a data byte", 0x9010, {}, 0, {}, 2, std::nullopt},

    {"9013 an empty data phase", 0x9013, {}, 0, {}, 0, std::vector<Bytes>{{}}},
    {"9013 a block", 0x9013, Counting(300), 0, {}, 0, std::vector<Bytes>{Counting(300)}},
    {"9013 a count below the header", 0x9013, {}, 0, 29u, 2, std::nullopt},

    {"901D length as parameter 1 says", 0x901D, Counting(100), 100, {}, 0, std::vector<Bytes>{Counting(100)}},
    {"901D empty, parameter 1 zero", 0x901D, {}, 0, {}, 0, std::vector<Bytes>{{}}},
    {"901D 100 bytes, parameter 1 says 99", 0x901D, Counting(100), 99, {}, 2, std::nullopt},
    {"901D parameter 1 beyond the 25600-byte area", 0x901D, Counting(30000), 30000, {}, 2, std::nullopt},

    {"9020 two values", 0x9020, {2, 0, 0, 0, 1, 0, 2, 0}, 0, {}, 0,
     std::vector<Bytes>{Item(0x90200000, 2, 2, {1, 0, 2, 0})}},
    {"9020 an empty array", 0x9020, {0, 0, 0, 0}, 0, {}, 0, std::vector<Bytes>{Item(0x90200000, 0, 2, {})}},
    {"9020 bytes after the array", 0x9020, {1, 0, 0, 0, 7, 0, 0xFF}, 0, {}, 0,
     std::vector<Bytes>{Item(0x90200000, 1, 2, {7, 0})}},
    {"9020 the count word cut short", 0x9020, {2, 0, 0}, 0, {}, 2, std::nullopt},
    {"9020 a count beyond the received bytes", 0x9020, {3, 0, 0, 0, 1, 0, 2, 0}, 0, {}, 2, std::nullopt},
    {"9020 a count that overflows a size", 0x9020, {0xFF, 0xFF, 0xFF, 0xFF, 1, 0}, 0, {}, 2, std::nullopt},

    {"9021 two entries, one text empty", 0x9021, Join({kSkippedWord, kFive.Wire(), kEmpty.Wire()}), 2, {}, 0,
     std::vector<Bytes>{kFive.Delivered(), kEmpty.Delivered()}},
    {"9021 a text filling its field", 0x9021, Join({kSkippedWord, kFull.Wire()}), 1, {}, 0,
     std::vector<Bytes>{kFull.Delivered()}},
    {"9021 parameter 1 zero", 0x9021, Join({kSkippedWord, kFive.Wire()}), 0, {}, 0, std::nullopt},
    {"9021 parameter 1 claims more than arrived", 0x9021, Join({kSkippedWord, kFive.Wire(), kEmpty.Wire()}), 5, {}, 0,
     std::vector<Bytes>{kFive.Delivered(), kEmpty.Delivered()}},
    {"9021 an entry cut short is not delivered", 0x9021,
     Join({kSkippedWord, kFive.Wire(), Cut(kEmpty.Wire(), 27)}), 2, {}, 0,
     std::vector<Bytes>{kFive.Delivered()}},
    {"9021 entries claimed, no data", 0x9021, {}, 1, {}, 0, std::vector<Bytes>{}},
    {"9021 a count below the header", 0x9021, {}, 1, 20u, 2, std::nullopt},
  };
  return cases;
}
// clang-format on

class VendorCallbackReplies : public VendorTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(VendorCallbackReplies, DeliverWhatArrivedOrNothing) {
  const ReplyCase& c = ReplyCases().at(GetParam());
  SCOPED_TRACE(c.name);
  fake::Reply reply = Data(c.data);
  reply.params[0] = c.param1;
  reply.received = c.received;
  Answer(reply);
  CallerCallbacks cb = recorder.callbacks();
  EXPECT_EQ(kReads.at(c.opcode)(lib.api(), device, &cb), c.result);

  if (!c.items) {
    EXPECT_TRUE(recorder.begins.empty());
    EXPECT_TRUE(recorder.items.empty());
    EXPECT_EQ(recorder.ends, 0);
    return;
  }
  EXPECT_EQ(recorder.begins, std::vector<uint32_t>{3});
  EXPECT_EQ(recorder.ends, 1);
  ASSERT_EQ(recorder.items.size(), c.items->size());
  for (size_t i = 0; i < c.items->size(); ++i) {
    EXPECT_EQ(recorder.items[i].bytes, c.items->at(i)) << "item " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Replies, VendorCallbackReplies,
                         ::testing::Range<size_t>(0, ReplyCases().size()));

// The callback protocol, the same for every read: a reply that delivers, then
// each way of stopping it.
struct Delivering {
  uint16_t opcode;
  Bytes data;
  uint32_t param1;
  size_t items;
};
// clang-format off
const std::vector<Delivering>& DeliveringReplies() {
  static const std::vector<Delivering> replies = {
    {0x900F, Counting(32), 0, 2},
    {0x9010, Counting(5), 0, 1},
    {0x9013, Counting(5), 0, 1},
    {0x901D, Counting(5), 5, 1},
    {0x9020, {1, 0, 0, 0, 9, 0}, 0, 1},
    {0x9021, Join({kSkippedWord, kFive.Wire(), kEmpty.Wire()}), 2, 2},
  };
  return replies;
}
// clang-format on

struct StopCase {
  const char* name;
  int32_t transport = 0, begin = 0, item = 0, end = 0;
  int32_t result;
  bool itemsCalled, endCalled;
};
const StopCase kStops[] = {
    {"the transport fails", kTransportFailure, 0, 0, 0, kTransportFailure, false, false},
    {"onBegin stops", 0, 0x51, 0, 0, 0x51, false, false},
    {"the first onItem stops", 0, 0, 0x52, 0, 0x52, true, true},
    {"onEnd stops", 0, 0, 0, 0x53, 0x53, true, true},
    {"onItem and onEnd stop: the first wins", 0, 0, 0x52, 0x53, 0x52, true, true},
};

class VendorCallbackProtocol : public VendorTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(VendorCallbackProtocol, StopsWhereTheCallerOrTransportSays) {
  const Delivering& d = DeliveringReplies().at(GetParam());
  for (const StopCase& stop : kStops) {
    SCOPED_TRACE(stop.name);
    recorder = testenv::Recorder{};
    recorder.beginError = stop.begin;
    recorder.endError = stop.end;
    if (stop.item != 0) {
      recorder.itemError = stop.item;
      recorder.itemErrorAt = 0;
    }
    fake::Reply reply = Data(d.data, stop.transport);
    reply.params[0] = d.param1;
    Answer(reply);
    CallerCallbacks cb = recorder.callbacks();
    EXPECT_EQ(kReads.at(d.opcode)(lib.api(), device, &cb), stop.result);

    EXPECT_EQ(recorder.begins.size(), stop.transport == 0 ? 1u : 0u);
    const size_t expectedItems = !stop.itemsCalled ? 0 : stop.item != 0 ? 1 : d.items;
    EXPECT_EQ(recorder.items.size(), expectedItems);
    EXPECT_EQ(recorder.ends, stop.endCalled ? 1 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Reads, VendorCallbackProtocol,
                         ::testing::Range<size_t>(0, DeliveringReplies().size()),
                         [](const ::testing::TestParamInfo<size_t>& param) {
                           char name[16];
                           std::snprintf(name, sizeof name, "Op%04X", DeliveringReplies().at(param.param).opcode);
                           return std::string(name);
                         });

// 0x9011 pulls its data through onSupply into a 65536-byte area.
constexpr int32_t kSupplyError = 0x61;
ptpclass::OnSupply gRecorderSupply = nullptr;
void PTPCLASS_STDCALL SupplyThenFail(uintptr_t userData, void* buffer, uint32_t* length, int32_t* err) {
  gRecorderSupply(userData, buffer, length, err);
  *err = kSupplyError;
}

struct SendCase {
  const char* name;
  size_t supply;            // bytes onSupply hands out
  uint32_t overReport = 0;  // added to the length it reports
  int32_t begin = 0, end = 0, transport = 0;
  bool supplyFails = false;
  int32_t result;
  bool supplied, ended, sent;
};
// clang-format off
const SendCase kSends[] = {
  {"100 bytes", 100, 0, 0, 0, 0, false, 0, true, true, true},
  {"the whole area", 65536, 0, 0, 0, 0, false, 0, true, true, true},
  {"nothing", 0, 0, 0, 0, 0, false, 0, true, true, true},
  {"a length beyond the area is not sent", 65536, 1, 0, 0, 0, false, 96, true, true, false},
  {"a far larger length is not sent", 16, 0x7FFFFFF0, 0, 0, 0, false, 96, true, true, false},
  {"onSupply stops: onEnd still runs", 100, 0, 0, 0, 0, true, kSupplyError, true, true, false},
  {"onSupply and onEnd stop: the first wins", 100, 0, 0, 0x62, 0, true, kSupplyError, true, true, false},
  {"onBegin stops", 100, 0, 0x63, 0, 0, false, 0x63, false, false, false},
  {"onEnd stops", 100, 0, 0, 0x64, 0, false, 0x64, true, true, false},
  {"the transport fails", 100, 0, 0, 0, kTransportFailure, false, kTransportFailure, true, true, true},
};
// clang-format on

class VendorSupplySend : public VendorTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(VendorSupplySend, SendsWhatWasSuppliedOrNothing) {
  const SendCase& c = kSends[GetParam()];
  SCOPED_TRACE(c.name);
  recorder.supply = Counting(c.supply);
  // The recorder's onSupply copies from supply.data() even for 0 bytes; an
  // empty vector with storage keeps that pointer valid.
  recorder.supply.reserve(1);
  recorder.supplyOverReport = c.overReport;
  recorder.beginError = c.begin;
  recorder.endError = c.end;
  CallerCallbacks cb = recorder.callbacks();
  gRecorderSupply = cb.onSupply;
  if (c.supplyFails) cb.onSupply = SupplyThenFail;
  fake::Reply reply;
  reply.result = c.transport;
  Answer(reply);

  EXPECT_EQ(lib->SendVendorData9011(device, 0x1234, &cb), c.result);
  EXPECT_EQ(recorder.begins, std::vector<uint32_t>{1});
  EXPECT_EQ(recorder.supplyRequests, c.supplied ? std::vector<uint32_t>{65536} : std::vector<uint32_t>{});
  EXPECT_EQ(recorder.ends, c.ended ? 1 : 0);
  const auto commands = Commands();
  if (!c.sent) {
    EXPECT_TRUE(commands.empty());
    return;
  }
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].data, Counting(c.supply));
}

INSTANTIATE_TEST_SUITE_P(Supplies, VendorSupplySend, ::testing::Range<size_t>(0, std::size(kSends)));

}  // namespace
}  // namespace vendortest
