// Every vendor method of slots 23 to 78: what reaches the transport, and the
// arguments and handles it refuses before any traffic.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "integration/vendor_fixture.h"

namespace vendortest {
namespace {

using ptpclass::CallerCallbacks;
using ptpclass::CPTPClass;

constexpr uint32_t kV1 = 0x11111111, kV2 = 0x22222222, kV3 = 0x33333333, kV4 = 0x44444444;
constexpr uint16_t kV16 = 0xBEEF;
constexpr uint32_t kSize = 8;
constexpr uint32_t kSupplied = 4;  // bytes onSupply hands out
constexpr uint32_t kMaxRead = 0x100000;  // the fake camera's maxReadSize
constexpr uint32_t kNone = 5, kRead = 3, kWrite = 4;
// Sizes of the chunked transfers follow their chunking and are checked with it.
constexpr uint32_t kUnchecked = UINT32_MAX;

// "text" as the PTP string 0x9006 sends: count 5, then UTF-16LE units.
const std::vector<uint8_t> kTextWire = {5, 't', 0, 'e', 0, 'x', 0, 't', 0, 0, 0};

// What a method refuses with 96 before any traffic.
enum Refuses : uint32_t {
  kNoBuffer = 1 << 0,     // source or destination missing
  kNoOut1 = 1 << 1,
  kNoOut2 = 1 << 2,
  kNoText = 1 << 3,
  kNoCallbacks = 1 << 4,  // the record, its onBegin or its onEnd missing
  kNoOnItem = 1 << 5,
  kNoOnSupply = 1 << 6,
  kZeroSize = 1 << 7,
};

struct Arguments {
  CallerCallbacks* callbacks;
  uint8_t* buffer;  // 64 bytes: 1, 2, 3, ...
  const char* text;
  uint32_t size;
  uint32_t* out1;
  uint32_t* out2;
};

struct Method {
  const char* name;
  uint16_t opcode;
  std::vector<uint32_t> params;
  uint32_t nextPhase;
  uint32_t replyData;  // reply data capacity offered to the transport
  std::vector<uint8_t> sent;  // the outgoing data phase
  uint32_t refuses;
  std::function<int32_t(CPTPClass*, uint32_t, const Arguments&)> call;
};

// clang-format off
const std::vector<Method>& Methods() {
  static const std::vector<Method> methods = {
    //  name, opcode, params, phase, reply data, sent data, refused with 96
    {"ReadObjectRange", 0x901B, {kV1, 0, kSize, 0}, kRead, kUnchecked, {}, kNoCallbacks | kNoOnItem | kZeroSize,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->ReadObjectRange(d, kV1, 0, a.size, a.callbacks); }},
    {"VendorOp9001", 0x9001, {kV1, kV2}, kNone, 0, {}, kNoOut1 | kNoOut2,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->VendorOp9001(d, kV1, kV2, a.out1, a.out2); }},
    {"VendorOp9002", 0x9002, {kV1, kV2}, kNone, 0, {}, 0,
     [](CPTPClass* c, uint32_t d, const Arguments&) { return c->VendorOp9002(d, kV1, kV2); }},
    {"VendorOp9003", 0x9003, {}, kNone, 0, {}, 0,
     [](CPTPClass* c, uint32_t d, const Arguments&) { return c->VendorOp9003(d); }},
    {"SendVendorString9006", 0x9006, {}, kWrite, 0, kTextWire, kNoText | kNoOut1,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->SendVendorString9006(d, a.text, a.out1); }},
    {"VendorOp9008", 0x9008, {}, kNone, 0, {}, 0,
     [](CPTPClass* c, uint32_t d, const Arguments&) { return c->VendorOp9008(d); }},
    {"VendorOp9009", 0x9009, {}, kNone, 0, {}, 0,
     [](CPTPClass* c, uint32_t d, const Arguments&) { return c->VendorOp9009(d); }},
    {"VendorOp900A", 0x900A, {}, kNone, 0, {}, 0,
     [](CPTPClass* c, uint32_t d, const Arguments&) { return c->VendorOp900A(d); }},
    {"VendorOp900B", 0x900B, {}, kNone, 0, {}, 0,
     [](CPTPClass* c, uint32_t d, const Arguments&) { return c->VendorOp900B(d); }},
    {"VendorOp900C", 0x900C, {}, kNone, 0, {}, 0,
     [](CPTPClass* c, uint32_t d, const Arguments&) { return c->VendorOp900C(d); }},
    {"VendorOp900D", 0x900D, {kV1}, kNone, 0, {}, 0,
     [](CPTPClass* c, uint32_t d, const Arguments&) { return c->VendorOp900D(d, kV1); }},
    {"GetVendorData900E", 0x900E, {}, kRead, 20, {}, kNoBuffer,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->GetVendorData900E(d, a.buffer); }},
    {"GetVendorData900F", 0x900F, {}, kRead, kMaxRead, {}, kNoCallbacks | kNoOnItem,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->GetVendorData900F(d, a.callbacks); }},
    {"GetVendorData9010", 0x9010, {kV1}, kRead, 65536, {}, kNoCallbacks | kNoOnItem,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->GetVendorData9010(d, kV1, a.callbacks); }},
    {"SendVendorData9011", 0x9011, {kV1}, kWrite, 0, Counting(kSupplied), kNoCallbacks | kNoOnSupply,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->SendVendorData9011(d, kV1, a.callbacks); }},
    {"VendorOp9012", 0x9012, {}, kNone, 0, {}, kNoOut1,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->VendorOp9012(d, a.out1); }},
    {"GetVendorData9013", 0x9013, {}, kRead, kMaxRead, {}, kNoCallbacks | kNoOnItem,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->GetVendorData9013(d, a.callbacks); }},
    {"VendorOp9014", 0x9014, {}, kNone, 0, {}, 0,
     [](CPTPClass* c, uint32_t d, const Arguments&) { return c->VendorOp9014(d); }},
    {"VendorOp9015", 0x9015, {}, kNone, 0, {}, 0,
     [](CPTPClass* c, uint32_t d, const Arguments&) { return c->VendorOp9015(d); }},
    {"VendorOp9018", 0x9018, {}, kNone, 0, {}, 0,
     [](CPTPClass* c, uint32_t d, const Arguments&) { return c->VendorOp9018(d); }},
    {"WriteObjectChunk", 0x9019, {kV1, kSize, 0}, kWrite, kUnchecked, {}, kNoBuffer | kZeroSize,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->WriteObjectChunk(d, kV1, a.size, 0, a.buffer); }},
    {"VendorOp901A", 0x901A, {}, kNone, 0, {}, 0,
     [](CPTPClass* c, uint32_t d, const Arguments&) { return c->VendorOp901A(d); }},
    {"ReadObjectChunk", 0x901B, {kV1, kV2, kSize, 0}, kRead, kUnchecked, {}, kNoBuffer | kNoOut1 | kZeroSize,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->ReadObjectChunk(d, kV1, kV2, a.size, 0, a.out1, a.buffer); }},
    {"VendorOp901C", 0x901C, {kV1, kV2, kV3}, kNone, 0, {}, 0,
     [](CPTPClass* c, uint32_t d, const Arguments&) { return c->VendorOp901C(d, kV1, kV2, kV3); }},
    {"GetVendorData901D", 0x901D, {}, kRead, 25600, {}, kNoCallbacks | kNoOnItem,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->GetVendorData901D(d, a.callbacks); }},
    {"VendorOp901E", 0x901E, {kV1}, kNone, 0, {}, kNoOut1,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->VendorOp901E(d, kV1, a.out1); }},
    {"VendorOp901F", 0x901F, {kV1}, kNone, 0, {}, 0,
     [](CPTPClass* c, uint32_t d, const Arguments&) { return c->VendorOp901F(d, kV1); }},
    {"GetVendorData9020", 0x9020, {}, kRead, kMaxRead, {}, kNoCallbacks | kNoOnItem,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->GetVendorData9020(d, a.callbacks); }},
    {"GetVendorData9021", 0x9021, {kV1, kV16, kV3, kV4}, kRead, kMaxRead, {}, kNoCallbacks | kNoOnItem,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->GetVendorData9021(d, kV1, kV16, kV3, kV4, a.callbacks); }},
    {"VendorOp9022", 0x9022, {}, kNone, 0, {}, 0,
     [](CPTPClass* c, uint32_t d, const Arguments&) { return c->VendorOp9022(d); }},
    {"VendorOp9023", 0x9023, {}, kNone, 0, {}, 0,
     [](CPTPClass* c, uint32_t d, const Arguments&) { return c->VendorOp9023(d); }},
    {"VendorOp9A01", 0x9A01, {}, kNone, 0, {}, 0,
     [](CPTPClass* c, uint32_t d, const Arguments&) { return c->VendorOp9A01(d); }},
    {"VendorOp9A02", 0x9A02, {}, kNone, 0, {}, 0,
     [](CPTPClass* c, uint32_t d, const Arguments&) { return c->VendorOp9A02(d); }},
    {"VendorOp9A03", 0x9A03, {kV1}, kNone, 0, {}, kNoOut1,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->VendorOp9A03(d, kV1, a.out1); }},
    {"GetVendorData9A04", 0x9A04, {kV1, kSize}, kRead, kSize, {}, kNoBuffer,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->GetVendorData9A04(d, kV1, a.size, a.buffer); }},
    {"VendorOp9A05", 0x9A05, {kV1, kV2, kV3}, kNone, 0, {}, 0,
     [](CPTPClass* c, uint32_t d, const Arguments&) { return c->VendorOp9A05(d, kV1, kV2, kV3); }},
    {"VendorOp9A06", 0x9A06, {kV1}, kNone, 0, {}, 0,
     [](CPTPClass* c, uint32_t d, const Arguments&) { return c->VendorOp9A06(d, kV1); }},
    {"SendVendorData9A07", 0x9A07, {}, kWrite, 0, Counting(40), kNoBuffer,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->SendVendorData9A07(d, a.buffer); }},
    {"GetVendorData9A08", 0x9A08, {kV1}, kRead, 40, {}, kNoBuffer,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->GetVendorData9A08(d, kV1, a.buffer); }},
    {"SendVendorData9A09", 0x9A09, {kSize}, kWrite, 0, Counting(kSize), kNoBuffer | kZeroSize,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->SendVendorData9A09(d, a.size, a.buffer); }},
    {"GetVendorData9A0A", 0x9A0A, {kSize}, kRead, kSize, {}, kNoBuffer | kZeroSize,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->GetVendorData9A0A(d, a.size, a.buffer); }},
    {"SendVendorData9A0B", 0x9A0B, {kSize}, kWrite, 0, Counting(kSize), kNoBuffer | kZeroSize,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->SendVendorData9A0B(d, a.size, a.buffer); }},
    {"GetVendorData9A0C", 0x9A0C, {kSize}, kRead, kSize, {}, kNoBuffer | kZeroSize,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->GetVendorData9A0C(d, a.size, a.buffer); }},
    {"VendorOp9A0D", 0x9A0D, {kV1}, kNone, 0, {}, 0,
     [](CPTPClass* c, uint32_t d, const Arguments&) { return c->VendorOp9A0D(d, kV1); }},
    {"VendorOp9A0E", 0x9A0E, {}, kNone, 0, {}, kNoOut1,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->VendorOp9A0E(d, a.out1); }},
    {"SendVendorData9A0F", 0x9A0F, {kSize}, kWrite, 0, Counting(kSize), kNoBuffer | kZeroSize,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->SendVendorData9A0F(d, a.size, a.buffer); }},
    {"GetVendorData9A10", 0x9A10, {kSize}, kRead, kSize, {}, kNoBuffer | kZeroSize,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->GetVendorData9A10(d, a.size, a.buffer); }},
    {"SendVendorData9A11", 0x9A11, {kSize}, kWrite, 0, Counting(kSize), kNoBuffer | kZeroSize,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->SendVendorData9A11(d, a.size, a.buffer); }},
    {"GetVendorData9A12", 0x9A12, {kSize}, kRead, kSize, {}, kNoBuffer | kZeroSize,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->GetVendorData9A12(d, a.size, a.buffer); }},
    {"SendVendorData9A13", 0x9A13, {kSize}, kWrite, 0, Counting(kSize), kNoBuffer | kZeroSize,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->SendVendorData9A13(d, a.size, a.buffer); }},
    {"GetVendorData9A14", 0x9A14, {kSize}, kRead, kSize, {}, kNoBuffer | kZeroSize,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->GetVendorData9A14(d, a.size, a.buffer); }},
    {"VendorOp9A15", 0x9A15, {}, kNone, 0, {}, kNoOut1,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->VendorOp9A15(d, a.out1); }},
    {"GetVendorData9A16", 0x9A16, {kSize}, kRead, kSize, {}, kNoBuffer | kZeroSize,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->GetVendorData9A16(d, a.size, a.buffer); }},
    {"SendVendorData9A17", 0x9A17, {kSize}, kWrite, 0, Counting(kSize), kNoBuffer | kZeroSize,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->SendVendorData9A17(d, a.size, a.buffer); }},
    {"SendVendorData9A18", 0x9A18, {kV1, kV2, kV3, kSize}, kWrite, 0, Counting(kSize), kNoBuffer | kZeroSize,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->SendVendorData9A18(d, kV1, kV2, kV3, a.size, a.buffer); }},
    {"GetVendorData9A19", 0x9A19, {kSize}, kRead, kSize, {}, kNoBuffer | kZeroSize,
     [](CPTPClass* c, uint32_t d, const Arguments& a) { return c->GetVendorData9A19(d, a.size, a.buffer); }},

  };
  return methods;
}
// clang-format on

struct Refusal {
  uint32_t flag;
  const char* what;
  void (*breakArguments)(Arguments&, CallerCallbacks&);
};
const Refusal kRefusals[] = {
    {kNoBuffer, "buffer missing", [](Arguments& a, CallerCallbacks&) { a.buffer = nullptr; }},
    {kNoOut1, "out 1 missing", [](Arguments& a, CallerCallbacks&) { a.out1 = nullptr; }},
    {kNoOut2, "out 2 missing", [](Arguments& a, CallerCallbacks&) { a.out2 = nullptr; }},
    {kNoText, "text missing", [](Arguments& a, CallerCallbacks&) { a.text = nullptr; }},
    {kNoCallbacks, "callbacks missing", [](Arguments& a, CallerCallbacks&) { a.callbacks = nullptr; }},
    {kNoCallbacks, "onBegin missing", [](Arguments&, CallerCallbacks& cb) { cb.onBegin = nullptr; }},
    {kNoCallbacks, "onEnd missing", [](Arguments&, CallerCallbacks& cb) { cb.onEnd = nullptr; }},
    {kNoOnItem, "onItem missing", [](Arguments&, CallerCallbacks& cb) { cb.onItem = nullptr; }},
    {kNoOnSupply, "onSupply missing", [](Arguments&, CallerCallbacks& cb) { cb.onSupply = nullptr; }},
    {kZeroSize, "size 0", [](Arguments& a, CallerCallbacks&) { a.size = 0; }},
};

constexpr uint32_t kUntouched = 0xA5A5A5A5;

class VendorMethodTable : public VendorTest, public ::testing::WithParamInterface<size_t> {
 protected:
  const Method& method() const { return Methods().at(GetParam()); }
  // Fresh arguments and recorder, then the call, after `breakArguments` if given.
  int32_t Call(uint32_t handle, const Refusal* refusal = nullptr) {
    recorder = testenv::Recorder{};
    recorder.supply = Counting(kSupplied);
    callbacks = recorder.callbacks();
    std::vector<uint8_t> pattern = Counting(sizeof buffer);
    std::memcpy(buffer, pattern.data(), sizeof buffer);
    out1 = out2 = kUntouched;
    Arguments arguments{&callbacks, buffer, "text", kSize, &out1, &out2};
    if (refusal != nullptr) refusal->breakArguments(arguments, callbacks);
    return method().call(lib.api(), handle, arguments);
  }
  bool BufferUntouched() const {
    const std::vector<uint8_t> pattern = Counting(sizeof buffer);
    return std::memcmp(buffer, pattern.data(), sizeof buffer) == 0;
  }
  CallerCallbacks callbacks{};
  uint8_t buffer[64] = {};
  uint32_t out1 = 0, out2 = 0;
};

TEST(VendorMethodList, CoversSlots23To78) { EXPECT_EQ(Methods().size(), 56u); }

TEST_P(VendorMethodTable, SendsItsOpcodeParametersPhaseAndSizes) {
  Call(device);
  const auto commands = Commands();
  ASSERT_GE(commands.size(), 1u);
  const fake::Command& c = commands.front();
  EXPECT_EQ(c.header.opcode, method().opcode);
  EXPECT_EQ(c.header.paramCount, method().params.size());
  for (size_t i = 0; i < 5; ++i) {
    const uint32_t expected = i < method().params.size() ? method().params[i] : 0;
    EXPECT_EQ(c.header.params[i], expected) << "parameter " << i + 1;
  }
  EXPECT_EQ(c.header.nextPhase, method().nextPhase);
  if (method().replyData == kUnchecked) return;
  EXPECT_EQ(c.responseCapacity, 30 + method().replyData);
  EXPECT_EQ(c.commandSize, 38 + method().sent.size());
  EXPECT_EQ(c.data, method().sent);
}

TEST_P(VendorMethodTable, PassesTheTransportsResultThrough) {
  fake::Reply failure;
  failure.result = 0x2019;
  Answer(failure);
  EXPECT_EQ(Call(device), 0x2019);
  EXPECT_EQ(Commands().size(), 1u);
}

TEST_P(VendorMethodTable, RefusesHandleZeroAndUnknownHandlesBeforeAnyTraffic) {
  for (uint32_t handle : {0u, 0xDEADu}) {
    EXPECT_EQ(Call(handle), 96) << "handle " << handle;
    EXPECT_TRUE(recorder.begins.empty());
    EXPECT_EQ(recorder.ends, 0);
  }
  EXPECT_TRUE(Commands().empty());
}

TEST_P(VendorMethodTable, RefusesMissingPointersAndZeroSizesBeforeAnyTraffic) {
  for (const Refusal& refusal : kRefusals) {
    if ((method().refuses & refusal.flag) == 0) continue;
    SCOPED_TRACE(refusal.what);
    EXPECT_EQ(Call(device, &refusal), 96);
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(recorder.begins.empty());
    EXPECT_EQ(recorder.ends, 0);
    EXPECT_TRUE(recorder.supplyRequests.empty());
    EXPECT_EQ(out1, kUntouched);
    EXPECT_EQ(out2, kUntouched);
    EXPECT_TRUE(BufferUntouched());
  }
}

INSTANTIATE_TEST_SUITE_P(AllMethods, VendorMethodTable, ::testing::Range<size_t>(0, 56),
                         [](const ::testing::TestParamInfo<size_t>& param) {
                           return std::string(Methods().at(param.param).name);
                         });

}  // namespace
}  // namespace vendortest
