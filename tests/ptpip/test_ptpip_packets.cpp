// The framing: what is encoded parses back, and bodies that do not have
// exactly the layout of their type are refused.
#include <gtest/gtest.h>

#include "packets.h"

namespace {

using namespace ptpip;

// Tests the packet encoders and parsers on byte vectors alone, with no socket involved. Encoders
// produce a whole packet while parsers take only what follows the header, so this helper cuts the
// header off in between; the packet has to be at least that long. One test sends values through
// both directions, one feeds the parsers bodies of the wrong length or layout, and the last
// converts names between UTF-8 and UTF-16.
std::vector<uint8_t> Body(const std::vector<uint8_t>& packet) {
  return std::vector<uint8_t>(packet.begin() + kHeaderSize, packet.end());
}

TEST(PtpIpPackets, EncodedPacketsParseBack) {
  InitCommandRequest request;
  request.guid[3] = 7;
  request.name = u"Desk \u00e9";
  request.version = 0x00010002;
  std::vector<uint8_t> packet = EncodeInitCommandRequest(request);
  // The length is little-endian and counts the header as well as the body.
  uint32_t length = uint32_t(packet[0] | packet[1] << 8 | packet[2] << 16 | packet[3] << 24);
  EXPECT_EQ(length, packet.size());
  EXPECT_EQ(packet[4], kInitCommandRequest);
  InitCommandRequest parsed;
  std::vector<uint8_t> body = Body(packet);
  ASSERT_TRUE(ParseInitCommandRequest(body.data(), body.size(), &parsed));
  EXPECT_EQ(parsed.guid, request.guid);
  EXPECT_EQ(parsed.name, request.name);
  EXPECT_EQ(parsed.version, request.version);

  InitCommandAck ack;
  ack.connectionNumber = 9;
  ack.name = std::u16string(200, u'x');  // cut when sent
  body = Body(EncodeInitCommandAck(ack));
  InitCommandAck ackParsed;
  ASSERT_TRUE(ParseInitCommandAck(body.data(), body.size(), &ackParsed));
  EXPECT_EQ(ackParsed.connectionNumber, 9u);
  EXPECT_EQ(ackParsed.name.size(), kMaxNameUnits);

  ptpcore::OperationRequest op;
  op.code = 0x100C;
  // Four different bytes, so a wrong byte order would show.
  op.transactionId = 0x01020304;
  // The packet has no count field: the body is 10 fixed bytes plus 4 per parameter, here 18, and
  // the parser gets the 2 back from that.
  op.paramCount = 2;
  op.params[0] = 0x00010001;
  op.params[1] = 0xFFFFFFFF;
  body = Body(EncodeOperationRequest(op, kDataOut));
  ptpcore::OperationRequest opParsed;
  uint32_t dataPhase = 0;
  ASSERT_TRUE(ParseOperationRequest(body.data(), body.size(), &opParsed, &dataPhase));
  EXPECT_EQ(dataPhase, kDataOut);
  EXPECT_EQ(opParsed.code, 0x100C);
  EXPECT_EQ(opParsed.transactionId, 0x01020304u);
  ASSERT_EQ(opParsed.paramCount, 2u);
  EXPECT_EQ(opParsed.params[1], 0xFFFFFFFFu);

  // The total needs more than 32 bits; cut to 32 it would come back as 0x23456789.
  body = Body(EncodeStartData(5, 0x123456789ull));
  uint32_t id = 0;
  uint64_t total = 0;
  ASSERT_TRUE(ParseStartData(body.data(), body.size(), &id, &total));
  EXPECT_EQ(id, 5u);
  EXPECT_EQ(total, 0x123456789ull);

  auto header = EncodeDataHeader(kEndData, 5, 100);
  // 8 bytes of header, 4 of transaction id and 100 of payload make 112.
  EXPECT_EQ(header[0], 112);
  EXPECT_EQ(header[4], kEndData);
  EXPECT_EQ(header[8], 5);
}

TEST(PtpIpPackets, BodiesOfTheWrongShapeAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> body;
    // A plain function pointer is enough because the lambdas below capture nothing.
    bool (*parse)(const std::vector<uint8_t>&);
  };
  auto initRequest = [](const std::vector<uint8_t>& b) {
    InitCommandRequest r;
    return ParseInitCommandRequest(b.data(), b.size(), &r);
  };
  auto operation = [](const std::vector<uint8_t>& b) {
    ptpcore::OperationRequest r;
    uint32_t dataPhase = 0;
    return ParseOperationRequest(b.data(), b.size(), &r, &dataPhase);
  };
  auto event = [](const std::vector<uint8_t>& b) {
    ptpcore::Event e;
    return ParseEvent(b.data(), b.size(), &e);
  };
  auto startData = [](const std::vector<uint8_t>& b) {
    uint32_t id;
    uint64_t total;
    return ParseStartData(b.data(), b.size(), &id, &total);
  };
  std::vector<uint8_t> unterminated(16, 0);
  // After the 16 GUID bytes come a, b and the version 1. Read as UTF-16, the version's upper half
  // is a zero unit that could pass for the terminator, but then no bytes remain for the version.
  unterminated.insert(unterminated.end(), {'a', 0, 'b', 0, 1, 0, 0, 0});
  std::vector<uint8_t> trailing = Body(EncodeInitCommandRequest({}));
  trailing.push_back(0);
  // The sizes sit just off the valid ones: 9 is one short of the fixed 10, 12 leaves half a
  // parameter, and 8 holds an id but only half of the 64-bit length.
  const Case cases[] = {
      {"empty init request", {}, initRequest},
      {"name without terminator", unterminated, initRequest},
      {"bytes after the version", trailing, initRequest},
      {"operation shorter than its fixed part", std::vector<uint8_t>(9, 0), operation},
      {"parameter of two bytes", std::vector<uint8_t>(12, 0), operation},
      {"six parameters", std::vector<uint8_t>(10 + 24, 0), operation},
      {"four event parameters", std::vector<uint8_t>(6 + 16, 0), event},
      {"start data without its length", std::vector<uint8_t>(8, 0), startData},
  };
  for (const Case& c : cases) EXPECT_FALSE(c.parse(c.body)) << c.what;
}

TEST(PtpIpPackets, NamesConvertBothWays) {
  // The last character lies beyond 16 bits, so it has to survive as a surrogate pair.
  EXPECT_EQ(ToUtf8(ToUtf16("Kamera \xc3\xa4 \xf0\x9f\x93\xb7")), "Kamera \xc3\xa4 \xf0\x9f\x93\xb7");
  // The literal is split because the letter a would otherwise be read as part of the hex escape.
  EXPECT_EQ(ToUtf16("\xff" "a"), u"?a");
  EXPECT_EQ(ToUtf16("\xc0\xaf" "b"), u"??b");  // an overlong '/' stays undecodable
  // A high surrogate with no partner becomes one question mark, and the x after it is kept.
  EXPECT_EQ(ToUtf8(u"\xd800x"), "?x");
}

}  // namespace
