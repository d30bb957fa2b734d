#include <gtest/gtest.h>

#include <string>

#include "ptpcore/utf16.h"

namespace {

using ptpcore::Utf16ToUtf8;
using ptpcore::Utf8ToUtf16;

TEST(Utf16, DecodesToUtf8WithOneReplacementPerUnpairedSurrogate) {
  struct Case {
    const char* what;
    std::u16string in;
    std::string out;
  };
  const Case cases[] = {
      {"ASCII and BMP", u"A\u00e4\u20ac", "A\xc3\xa4\xe2\x82\xac"},
      {"a pair is one character", u"\U0001F4F7", "\xf0\x9f\x93\xb7"},
      {"high surrogate at the end", std::u16string(u"a") + char16_t(0xD83D), "a\xef\xbf\xbd"},
      {"lone low surrogate", std::u16string(1, char16_t(0xDCF7)) + u"b", "\xef\xbf\xbd" "b"},
      {"reversed pair", std::u16string{char16_t(0xDCF7), char16_t(0xD83D)},
       "\xef\xbf\xbd\xef\xbf\xbd"},
      {"high before a non-surrogate", std::u16string{char16_t(0xD83D), u'x'}, "\xef\xbf\xbdx"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf16ToUtf8(c.in), c.out) << c.what;
}

TEST(Utf16, EncodesUtf8TakingTheLongestValidPrefixOfABadSequence) {
  struct Case {
    const char* what;
    std::string in;
    std::u16string out;
  };
  const std::u16string r(1, char16_t(0xFFFD));
  const Case cases[] = {
      {"four bytes become a pair", "\xf0\x9f\x93\xb7", u"\U0001F4F7"},
      {"stray continuation", "\x80" "a", r + u"a"},
      {"overlong slash", "\xc0\xaf", r + r},
      {"encoded surrogate", "\xed\xa0\x80", r + r + r},
      {"above U+10FFFF", "\xf4\x90\x80\x80", r + r + r + r},
      {"cut short before a good byte", "\xe2\x82" "A", r + u"A"},
      {"truncated at the end", "a\xf0\x9f\x93", u"a" + r},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.what;
}

TEST(Utf16, AnInterfaceMayFixItsOwnReplacement) {
  EXPECT_EQ(Utf8ToUtf16("\xc0\xaf" "b", U'?'), u"??b");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xD800), u'x'}, U'?'), "?x");
}

TEST(Utf16, ReadsLittleEndianUnitsUpToTheTerminatorOrTheLimit) {
  const uint8_t bytes[] = {'a', 0, 0x3D, 0xD8, 0xF7, 0xDC, 0, 0, 'z', 0};
  EXPECT_EQ(ptpcore::Utf16FromLittleEndian(bytes, 5), u"a\U0001F4F7");
  EXPECT_EQ(ptpcore::Utf16FromLittleEndian(bytes, 2), std::u16string(u"a") + char16_t(0xD83D));
}

}  // namespace
