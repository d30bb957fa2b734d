// Vendor reads into a caller's buffer: how much of what arrived is copied,
// and when, for each kind of read.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "integration/vendor_fixture.h"

namespace vendortest {
namespace {

using ptpclass::CPTPClass;

constexpr int32_t kTransportFailure = 0x2002;
constexpr uint8_t kUntouched = 0xEE;
constexpr size_t kDestinationSize = 128;

using BlockRead = std::function<int32_t(CPTPClass*, uint32_t, uint32_t size, void*)>;
// clang-format off
const BlockRead kSized   = [](CPTPClass* c, uint32_t d, uint32_t size, void* dst) { return c->GetVendorData9A0A(d, size, dst); };
const BlockRead kValued  = [](CPTPClass* c, uint32_t d, uint32_t size, void* dst) { return c->GetVendorData9A04(d, 7, size, dst); };
const BlockRead kRead40  = [](CPTPClass* c, uint32_t d, uint32_t, void* dst) { return c->GetVendorData9A08(d, 7, dst); };
const BlockRead kRead20  = [](CPTPClass* c, uint32_t d, uint32_t, void* dst) { return c->GetVendorData900E(d, dst); };
// clang-format on

struct Case {
  const char* name;
  const BlockRead* read;
  uint32_t size;        // the size argument, where the read takes one
  size_t offered;       // data bytes the camera sends (cut at the capacity)
  int32_t transport;    // the transport's result
  std::optional<uint32_t> received;  // a count the transport claims instead
  int32_t result;
  size_t copied;        // leading bytes of the destination that change
};

// clang-format off
const Case kCases[] = {
  {"sized read, part of the size", &kSized, 100, 60, 0, {}, 0, 60},
  {"sized read, the whole size", &kSized, 100, 100, 0, {}, 0, 100},
  {"sized read, offered more than the size", &kSized, 8, 20, 0, {}, 0, 8},
  {"sized read, a count claimed past the capacity", &kSized, 8, 8, 0, 30u + 1000, 0, 8},
  {"sized read, a count claimed below the header", &kSized, 8, 8, 0, 10u, 2, 0},
  {"sized read, no data byte", &kSized, 100, 0, 0, {}, 2, 0},
  {"sized read failing after data keeps them", &kSized, 100, 10, kTransportFailure, {}, kTransportFailure, 10},
  {"sized read failing without data", &kSized, 100, 0, kTransportFailure, {}, kTransportFailure, 0},
  {"valued read, part of the size", &kValued, 16, 10, 0, {}, 0, 10},
  {"valued read of size 0, no data byte", &kValued, 0, 0, 0, {}, 2, 0},
  {"valued read of size 0, offered data", &kValued, 0, 10, 0, {}, 2, 0},
  {"40-byte read, 39 bytes: whole words", &kRead40, 0, 39, 0, {}, 0, 36},
  {"40-byte read, offered more", &kRead40, 0, 50, 0, {}, 0, 40},
  {"40-byte read failing after data keeps whole words", &kRead40, 0, 7, kTransportFailure, {}, kTransportFailure, 4},
  {"40-byte read, no data byte", &kRead40, 0, 0, 0, {}, 2, 0},
  {"20-byte read, 18 bytes: whole words", &kRead20, 0, 18, 0, {}, 0, 16},
  {"20-byte read, offered more", &kRead20, 0, 24, 0, {}, 0, 20},
  {"20-byte read, less than a word", &kRead20, 0, 3, 0, {}, 0, 0},
  {"20-byte read failing copies nothing", &kRead20, 0, 18, kTransportFailure, {}, kTransportFailure, 0},
  {"20-byte read, no data byte", &kRead20, 0, 0, 0, {}, 2, 0},
};
// clang-format on

class VendorBlockRead : public VendorTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(VendorBlockRead, CopiesWhatArrivedIntoTheDestination) {
  const Case& c = kCases[GetParam()];
  SCOPED_TRACE(c.name);
  fake::Reply reply = Data(Counting(c.offered), c.transport);
  reply.received = c.received;
  Answer(reply);
  std::vector<uint8_t> destination(kDestinationSize, kUntouched);
  EXPECT_EQ((*c.read)(lib.api(), device, c.size, destination.data()), c.result);

  std::vector<uint8_t> expected = Counting(c.copied);
  expected.resize(kDestinationSize, kUntouched);
  EXPECT_EQ(destination, expected);
}

INSTANTIATE_TEST_SUITE_P(Reads, VendorBlockRead, ::testing::Range<size_t>(0, std::size(kCases)));

}  // namespace
}  // namespace vendortest
