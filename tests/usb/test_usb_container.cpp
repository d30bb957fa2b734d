// Framing of the generic container, and what a malformed one gives.
#include <gtest/gtest.h>

#include <vector>

#include "usb_container.h"

namespace brelm::usb {
namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(uint8_t(v));
  return out;
}

TEST(UsbContainer, CommandsAreLittleEndianWithAtMostFiveParameters) {
  OperationContainer open;
  open.type = kCommandBlock;
  open.code = 0x1002;
  open.transactionId = 0;
  open.params[0] = 0x11223344;
  open.paramCount = 1;
  uint8_t out[kMaxOperationSize] = {};
  ASSERT_EQ(EncodeOperation(open, out), 16u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 16),
            Bytes({0x10, 0, 0, 0, 1, 0, 0x02, 0x10, 0, 0, 0, 0, 0x44, 0x33, 0x22, 0x11}));

  OperationContainer many = open;
  many.paramCount = 9;
  EXPECT_EQ(EncodeOperation(many, out), kMaxOperationSize);
  OperationContainer back;
  ASSERT_EQ(DecodeOperation(out, kMaxOperationSize, kCommandBlock, &back), ParseStatus::kOk);
  EXPECT_EQ(back.paramCount, 5u);
  EXPECT_EQ(back.params[0], 0x11223344u);
}

TEST(UsbContainer, ResponsesDecodeAndTrailingBytesAreIgnored) {
  auto bytes =
      Bytes({0x14, 0, 0, 0, 3, 0, 0x01, 0x20, 7, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0xEE, 0xEE});
  OperationContainer r;
  ASSERT_EQ(DecodeOperation(bytes.data(), bytes.size(), kResponseBlock, &r), ParseStatus::kOk);
  EXPECT_EQ(r.code, 0x2001);
  EXPECT_EQ(r.transactionId, 7u);
  ASSERT_EQ(r.paramCount, 2u);
  EXPECT_EQ(r.params[1], 2u);
}

TEST(UsbContainer, MalformedContainersAreRefusedWithoutReadingPastThem) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint16_t expected;
    ParseStatus status;
  } cases[] = {
      {"below a header", Bytes({12, 0, 0, 0, 3, 0, 1, 0x20, 0, 0, 0}), kResponseBlock,
       ParseStatus::kShort},
      {"length below the header", Bytes({8, 0, 0, 0, 3, 0, 1, 0x20, 0, 0, 0, 0}), kResponseBlock,
       ParseStatus::kBadLength},
      {"length zero", Bytes({0, 0, 0, 0, 3, 0, 1, 0x20, 0, 0, 0, 0}), kResponseBlock,
       ParseStatus::kBadLength},
      {"length of four gigabytes", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 1, 0x20, 0, 0, 0, 0}),
       kResponseBlock, ParseStatus::kBadLength},
      {"six parameters", Bytes({36, 0, 0, 0, 3, 0, 1, 0x20, 0, 0, 0, 0}), kResponseBlock,
       ParseStatus::kBadLength},
      {"half a parameter", Bytes({14, 0, 0, 0, 3, 0, 1, 0x20, 0, 0, 0, 0, 1, 2}), kResponseBlock,
       ParseStatus::kBadLength},
      {"longer than the transfer", Bytes({20, 0, 0, 0, 3, 0, 1, 0x20, 0, 0, 0, 0, 1, 0, 0, 0}),
       kResponseBlock, ParseStatus::kShort},
      {"data where a response belongs", Bytes({12, 0, 0, 0, 2, 0, 1, 0x10, 0, 0, 0, 0}),
       kResponseBlock, ParseStatus::kWrongType},
      {"event with four parameters", Bytes({28, 0, 0, 0, 4, 0, 2, 0x40, 0, 0, 0, 0, 0, 0,
                                            0,  0, 0, 0, 0, 0, 0, 0,    0, 0, 0, 0, 0, 0}),
       kEventBlock, ParseStatus::kBadLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An exact-size copy, so reading past the end shows under ASan.
    std::vector<uint8_t> exact(c.bytes);
    OperationContainer out;
    EXPECT_EQ(DecodeOperation(exact.data(), exact.size(), c.expected, &out), c.status);
  }
  ContainerHeader h;
  EXPECT_EQ(DecodeHeader(nullptr, 0, &h), ParseStatus::kShort);
}

TEST(UsbContainer, DataLengthsBeyondTheFieldBecomeUnknown) {
  struct Case {
    uint64_t payload;
    uint32_t length;
  } cases[] = {{0, 12},
               {100, 112},
               {0xFFFFFFF2ull, 0xFFFFFFFE},
               {0xFFFFFFF3ull, kUnknownLength},
               {5ull << 30, kUnknownLength}};
  for (const Case& c : cases) {
    ContainerHeader h = DataHeader(0x1009, 3, c.payload);
    EXPECT_EQ(h.length, c.length) << c.payload;
    EXPECT_EQ(h.type, kDataBlock);
    uint8_t out[kHeaderSize];
    EncodeHeader(h, out);
    ContainerHeader back;
    ASSERT_EQ(DecodeHeader(out, sizeof out, &back), ParseStatus::kOk);
    EXPECT_EQ(back.length, c.length);
    EXPECT_EQ(back.code, 0x1009);
    EXPECT_EQ(back.transactionId, 3u);
  }
}

TEST(UsbContainer, EventsJoinAcrossPacketsAndBadOnesAreDropped) {
  auto event =
      Bytes({24, 0, 0, 0, 4, 0, 0x02, 0x40, 9, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0});
  EventAssembler a;
  OperationContainer e;
  EXPECT_FALSE(a.Add(event.data(), 8, &e));
  EXPECT_FALSE(a.Add(event.data() + 8, 8, &e));
  EXPECT_TRUE(a.Pending());
  ASSERT_TRUE(a.Add(event.data() + 16, 8, &e));
  EXPECT_EQ(e.code, 0x4002);
  EXPECT_EQ(e.transactionId, 9u);
  EXPECT_EQ(e.paramCount, 3u);
  EXPECT_EQ(e.params[2], 7u);
  EXPECT_FALSE(a.Pending());

  // A length that no event has: dropped, and the next event still frames.
  auto huge = Bytes({0x00, 0x10, 0, 0, 4, 0, 0x02, 0x40});
  EXPECT_FALSE(a.Add(huge.data(), huge.size(), &e));
  EXPECT_FALSE(a.Pending());
  auto response = Bytes({12, 0, 0, 0, 3, 0, 1, 0x20, 0, 0, 0, 0});
  EXPECT_FALSE(a.Add(response.data(), response.size(), &e));  // not an event
  auto bare = Bytes({12, 0, 0, 0, 4, 0, 0x0D, 0x40, 1, 0, 0, 0});
  ASSERT_TRUE(a.Add(bare.data(), bare.size(), &e));
  EXPECT_EQ(e.code, 0x400D);
  EXPECT_EQ(e.paramCount, 0u);
}

}  // namespace
}  // namespace brelm::usb
