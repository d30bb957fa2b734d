// 0x9006 sends the caller's text as a PTP string: what goes out, and the
// texts refused before anything is sent.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "integration/vendor_fixture.h"
#include "support/host.h"

namespace vendortest {
namespace {

std::string Repeat(const std::string& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

std::u16string Repeat16(const std::u16string& piece, size_t times) {
  std::u16string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}
const std::u16string kSmileyPair{char16_t{0xD83D}, char16_t{0xDE00}};

// The PTP string form: unit count with the terminator, then UTF-16LE units.
std::vector<uint8_t> PtpString(const std::u16string& units) {
  std::vector<uint8_t> wire{static_cast<uint8_t>(units.size() + 1)};
  for (char16_t u : units) {
    wire.push_back(static_cast<uint8_t>(u & 0xFF));
    wire.push_back(static_cast<uint8_t>(u >> 8));
  }
  wire.push_back(0);
  wire.push_back(0);
  return wire;
}

struct Case {
  const char* name;
  std::string text;
  std::optional<std::vector<uint8_t>> sent;  // nullopt: refused with 96, nothing sent
  bool utf8 = false;  // the text is UTF-8, the narrow code page of POSIX hosts
};

// clang-format off
const Case kCases[] = {
  {"empty: count 1 and the terminator", "", PtpString(u"")},
  {"254 characters fill the count", Repeat("a", 254), PtpString(std::u16string(254, u'a'))},
  {"255 characters need a count of 256", Repeat("a", 255), std::nullopt},
  {"258 characters pass the length check, not the count", Repeat("a", 258), std::nullopt},
  {"259 characters fail the length check", Repeat("a", 259), std::nullopt},
  {"258 bytes of two-byte characters are 129 units", Repeat("\xC3\xA9", 129), PtpString(std::u16string(129, u'\u00E9')), true},
  {"four-byte characters become surrogate pairs", Repeat("\xF0\x9F\x98\x80", 64), PtpString(Repeat16(kSmileyPair, 64)), true},
};
// clang-format on

class VendorString : public VendorTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(VendorString, SendsThePtpStringOrRefusesTheText) {
  const Case& c = kCases[GetParam()];
  SCOPED_TRACE(c.name);
  if (c.utf8 && !testhost::NarrowIsUtf8()) GTEST_SKIP() << "the narrow code page is not UTF-8";
  uint32_t out = 0xA5A5A5A5;
  const int32_t result = lib->SendVendorString9006(device, c.text.c_str(), &out);
  const auto commands = Commands();
  if (!c.sent) {
    EXPECT_EQ(result, 96);
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(out, 0xA5A5A5A5u);
    return;
  }
  EXPECT_EQ(result, 0);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].data, *c.sent);
  EXPECT_EQ(commands[0].commandSize, 38 + c.sent->size());
}

INSTANTIATE_TEST_SUITE_P(Texts, VendorString, ::testing::Range<size_t>(0, std::size(kCases)));

}  // namespace
}  // namespace vendortest
