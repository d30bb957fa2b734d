// UTF-16LE <-> UTF-8 conversion and the half-width mapping.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "fakes/fake_transport.h"

namespace ptpclass::platform {
namespace {

std::vector<uint8_t> Wire(const std::u16string& text) { return fake::Utf16Units(text); }

std::u16string Units(const uint8_t* bytes, size_t units) {
  std::u16string text;
  for (size_t i = 0; i < units; ++i) {
    text += static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
  return text;
}

struct NarrowCase {
  const char* what;
  std::u16string wire;
  std::string narrow;
};

TEST(NarrowFromUtf16, ConvertsExactlyAndReplacesWhatCannotBeConverted) {
  const NarrowCase cases[] = {
      {"ascii", u"Cam 01", "Cam 01"},
      {"two and three bytes", u"\u00e9\u65e5\u672c", "\xc3\xa9\xe6\x97\xa5\xe6\x9c\xac"},
      {"surrogate pair", u"a\U0001F4F7b", "a\xf0\x9f\x93\xb7" "b"},
      {"lone high surrogate", std::u16string(u"a") + char16_t(0xD83D) + u"b", "a?b"},
      {"lone low surrogate", std::u16string(u"a") + char16_t(0xDCF7) + u"b", "a?b"},
      {"high surrogate at the end", std::u16string(u"a") + char16_t(0xD83D), "a?"},
      {"reversed pair", std::u16string(u"") + char16_t(0xDCF7) + char16_t(0xD83D), "??"},
      {"stops at NUL", std::u16string(u"ab") + char16_t(0) + u"cd", "ab"},
      {"control characters kept", u"x\u0001\u0002", "x\x01\x02"},
  };
  for (const NarrowCase& c : cases) {
    const std::vector<uint8_t> wire = Wire(c.wire);
    char out[64];
    const int n = NarrowFromUtf16(out, sizeof out, wire.data(), c.wire.size());
    ASSERT_EQ(n, static_cast<int>(c.narrow.size() + 1)) << c.what;
    EXPECT_EQ(std::string(out), c.narrow) << c.what;
  }
}

TEST(NarrowFromUtf16, ReadsNoMoreUnitsThanGivenAndHonoursTheCapacity) {
  const std::vector<uint8_t> wire = Wire(u"abcdef");
  char out[8];
  EXPECT_EQ(NarrowFromUtf16(out, sizeof out, wire.data(), 3), 4);
  EXPECT_STREQ(out, "abc");
  // A pair split by the unit limit is a lone surrogate.
  const std::vector<uint8_t> pair = Wire(u"\U0001F4F7");
  EXPECT_EQ(NarrowFromUtf16(out, sizeof out, pair.data(), 1), 2);
  EXPECT_STREQ(out, "?");

  EXPECT_EQ(NarrowFromUtf16(out, 7, wire.data(), 6), 7);  // exactly fits
  EXPECT_EQ(NarrowFromUtf16(out, 6, wire.data(), 6), -1);
  const std::vector<uint8_t> wide = Wire(u"\u65e5\u65e5");  // 6 bytes + NUL
  EXPECT_EQ(NarrowFromUtf16(out, 6, wide.data(), 2), -1);
  EXPECT_EQ(NarrowFromUtf16(out, 0, wire.data(), 6), -1);
  EXPECT_EQ(NarrowFromUtf16(out, sizeof out, wire.data(), 0), 1);
  EXPECT_STREQ(out, "");
}

TEST(NarrowFromUtf16, ReadsUnalignedSources) {
  std::vector<uint8_t> buffer(1 + 2 * 3);
  const std::vector<uint8_t> wire = Wire(u"xyz");
  std::memcpy(buffer.data() + 1, wire.data(), wire.size());
  char out[8];
  EXPECT_EQ(NarrowFromUtf16(out, sizeof out, buffer.data() + 1, 3), 4);
  EXPECT_STREQ(out, "xyz");
}

struct WideCase {
  const char* what;
  std::string narrow;
  std::u16string wire;
};

TEST(Utf16FromNarrow, ConvertsExactlyAndReplacesMalformedUtf8) {
  const WideCase cases[] = {
      {"ascii", "Cam 01", u"Cam 01"},
      {"multi-byte", "\xc3\xa9\xe6\x97\xa5", u"\u00e9\u65e5"},
      {"four bytes to a pair", "\xf0\x9f\x93\xb7", u"\U0001F4F7"},
      {"stray continuation", "a\x80" "b", u"a?b"},
      {"bad lead byte", "a\xff" "b", u"a?b"},
      {"overlong slash", "\xc0\xaf", u"??"},
      {"encoded surrogate", "\xed\xa0\x80", u"???"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", u"????"},
      {"truncated, then good", "\xe6\x97" "a", u"?a"},
      {"truncated at the end", "a\xf0\x9f\x93", u"a?"},
  };
  for (const WideCase& c : cases) {
    uint8_t out[64];
    const int n = Utf16FromNarrow(out, 32, c.narrow.c_str(), c.narrow.size() + 1);
    ASSERT_EQ(n, static_cast<int>(c.wire.size() + 1)) << c.what;
    EXPECT_EQ(Units(out, c.wire.size() + 1), c.wire + char16_t(0)) << c.what;
  }
}

TEST(Utf16FromNarrow, HonoursSourceAndDestinationLimits) {
  uint8_t out[16];
  EXPECT_EQ(Utf16FromNarrow(out, 8, "abcdef", 3), 4);  // no NUL within maxBytes
  EXPECT_EQ(Units(out, 4), std::u16string(u"abc") + char16_t(0));
  EXPECT_EQ(Utf16FromNarrow(out, 4, "abc", 4), 4);
  EXPECT_EQ(Utf16FromNarrow(out, 3, "abc", 4), -1);
  EXPECT_EQ(Utf16FromNarrow(out, 2, "\xf0\x9f\x93\xb7", 5), -1);  // pair + NUL needs 3
  EXPECT_EQ(Utf16FromNarrow(out, 3, "\xf0\x9f\x93\xb7", 5), 3);
  // A sequence cut by maxBytes is malformed, not read past the limit.
  EXPECT_EQ(Utf16FromNarrow(out, 8, "\xe6\x97\xa5", 2), 2);
  EXPECT_EQ(Units(out, 1), u"?");
}

TEST(HalfWidth, MapsFullWidthFormsAndKeepsEverythingElse) {
  const struct {
    const char* full;
    const char* half;
  } cases[] = {
      {"\xef\xbc\x92\xef\xbc\x90\xef\xbc\x90\xef\xbc\x94", "2004"},           // U+FF12 U+FF10 ..
      {"\xef\xbc\x81\xef\xbd\x9e", "!~"},                                     // U+FF01, U+FF5E
      {"\xef\xbc\xb4", "T"},                                                  // U+FF34
      {"a\xe3\x80\x80" "b", "a b"},                                           // U+3000
      {"\xef\xbd\x9f\xef\xbc\x80", "\xef\xbd\x9f\xef\xbc\x80"},               // U+FF5F, U+FF00
      {"\xe6\x97\xa5 plain", "\xe6\x97\xa5 plain"},
      {"cut \xef\xbc", "cut \xef\xbc"},
  };
  for (const auto& c : cases) {
    char out[64];
    ASSERT_EQ(HalfWidth(out, sizeof out, c.full), static_cast<int>(std::strlen(c.half) + 1))
        << c.half;
    EXPECT_STREQ(out, c.half);
  }
  char small[3];
  EXPECT_EQ(HalfWidth(small, sizeof small, "\xef\xbc\x91\xef\xbc\x92"), 3);
  EXPECT_STREQ(small, "12");
  EXPECT_EQ(HalfWidth(small, sizeof small, "123"), -1);
}

}  // namespace
}  // namespace ptpclass::platform
