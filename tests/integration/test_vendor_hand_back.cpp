// The vendor methods with out words: which response parameters reach them,
// and whether a failed call still writes them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "integration/vendor_fixture.h"

namespace vendortest {
namespace {

using ptpclass::CPTPClass;

constexpr uint32_t kUntouched = 0xA5A5A5A5;
constexpr uint32_t kParam1 = 0x01020304, kParam2 = 0x0A0B0C0D;
constexpr int32_t kTransportFailure = 0x2019;

struct OutMethod {
  const char* name;
  int outs;            // out words written: response parameters 1..outs
  bool onSuccessOnly;  // left as they were when the call fails
  std::function<int32_t(CPTPClass*, uint32_t, uint32_t*, uint32_t*)> call;
};

// clang-format off
const std::vector<OutMethod> kOutMethods = {
  {"VendorOp9001",         2, false, [](CPTPClass* c, uint32_t d, uint32_t* o1, uint32_t* o2) { return c->VendorOp9001(d, 1, 2, o1, o2); }},
  {"SendVendorString9006", 1, false, [](CPTPClass* c, uint32_t d, uint32_t* o1, uint32_t*) { return c->SendVendorString9006(d, "x", o1); }},
  {"VendorOp9012",         1, false, [](CPTPClass* c, uint32_t d, uint32_t* o1, uint32_t*) { return c->VendorOp9012(d, o1); }},
  {"VendorOp901E",         1, true,  [](CPTPClass* c, uint32_t d, uint32_t* o1, uint32_t*) { return c->VendorOp901E(d, 1, o1); }},
  {"VendorOp9A03",         1, false, [](CPTPClass* c, uint32_t d, uint32_t* o1, uint32_t*) { return c->VendorOp9A03(d, 1, o1); }},
  {"VendorOp9A0E",         1, false, [](CPTPClass* c, uint32_t d, uint32_t* o1, uint32_t*) { return c->VendorOp9A0E(d, o1); }},
  {"VendorOp9A15",         1, false, [](CPTPClass* c, uint32_t d, uint32_t* o1, uint32_t*) { return c->VendorOp9A15(d, o1); }},
};
// clang-format on

enum class Outcome { kSuccess, kTransportFails, kNoResponse };
struct Case {
  const char* name;
  Outcome outcome;
  int32_t result;
};
const Case kCases[] = {
    {"success", Outcome::kSuccess, 0},
    {"the transport fails with parameters", Outcome::kTransportFails, kTransportFailure},
    {"no session, so no response", Outcome::kNoResponse, 96},
};

class VendorHandBack : public VendorTest, public ::testing::WithParamInterface<size_t> {
 protected:
  const OutMethod& method() const { return kOutMethods.at(GetParam()); }
};

TEST_P(VendorHandBack, WritesResponseParametersAsItsRuleSays) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    uint32_t handle = device;
    if (c.outcome == Outcome::kNoResponse) {
      handle = 0xDEAD;
    } else {
      fake::Reply reply;
      reply.params[0] = kParam1;
      reply.params[1] = kParam2;
      reply.result = c.outcome == Outcome::kSuccess ? 0 : kTransportFailure;
      Answer(reply);
    }
    uint32_t out1 = kUntouched, out2 = kUntouched;
    EXPECT_EQ(method().call(lib.api(), handle, &out1, &out2), c.result);

    const bool written = c.result == 0 || !method().onSuccessOnly;
    const bool responded = c.outcome != Outcome::kNoResponse;
    // A call that got no response hands back the zeroed block's parameters.
    const uint32_t expected1 = !written ? kUntouched : responded ? kParam1 : 0;
    const uint32_t expected2 = !written || method().outs < 2 ? kUntouched : responded ? kParam2 : 0;
    EXPECT_EQ(out1, expected1);
    EXPECT_EQ(out2, expected2);
  }
}

INSTANTIATE_TEST_SUITE_P(OutMethods, VendorHandBack, ::testing::Range<size_t>(0, kOutMethods.size()),
                         [](const ::testing::TestParamInfo<size_t>& param) {
                           return std::string(kOutMethods.at(param.param).name);
                         });

}  // namespace
}  // namespace vendortest
