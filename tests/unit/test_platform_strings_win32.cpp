// UTF-16LE <-> the ANSI code page, and the half-width mapping, as Windows
// does them. Cases are given per code page; CTest runs this file under 1252
// (Wine's default), again under 932, and under UTF-8 as a program whose
// manifest declares it (ansi_utf8_tests).
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_transport.h"
#include "platform/platform.h"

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

constexpr unsigned kEvery = 0;
constexpr unsigned kNotUtf8 = 1;  // every code page that cannot show every character

struct Case {
  unsigned codePage;  // a code page, or kEvery, or kNotUtf8
  const char* what;
  std::u16string wide;
  std::string narrow;
};

// Both directions where the conversion round-trips; one-way cases follow.
const Case kRoundTrip[] = {
    {0, "ascii", u"Cam 01", "Cam 01"},
    {1252, "latin letter", u"\u00e9t\u00e9", "\xe9t\xe9"},
    {1252, "euro sign", u"\u20ac", "\x80"},
    {932, "kanji", u"\u65e5\u672c", "\x93\xfa\x96\x7b"},
    {932, "half-width katakana", u"\uff71", "\xb1"},
    {932, "full-width solidus", u"\uff0f", "\x81\x5e"},
    {CP_UTF8, "latin letter", u"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},
    {CP_UTF8, "kanji", u"\u65e5\u672c", "\xe6\x97\xa5\xe6\x9c\xac"},
    {CP_UTF8, "full-width solidus stays itself", u"a\uff0fb", "a\xef\xbc\x8f" "b"},
    {CP_UTF8, "outside the BMP", u"a\U0001F4F7b", "a\xf0\x9f\x93\xb7" "b"},
};

const Case kToNarrowOnly[] = {
    // Best fit would give '/', '\\', 'e' or 'A': each must become the default character.
    {1252, "full-width solidus", u"a\uff0fb", "a?b"},
    {1252, "full-width reverse solidus", u"\uff3c", "?"},
    {1252, "kanji", u"\u65e5", "?"},
    {932, "latin letter", u"\u00e9", "?"},
    {kNotUtf8, "fraction slash", u"\u2215", "?"},
    {kNotUtf8, "surrogate pair is one character", u"a\U0001F4F7b", "a?b"},
    {0, "lone high surrogate", std::u16string(u"a") + char16_t(0xD83D) + u"b", "a?b"},
    {0, "lone low surrogate", std::u16string(u"a") + char16_t(0xDCF7), "a?"},
    {0, "stops at NUL", std::u16string(u"ab") + char16_t(0) + u"cd", "ab"},
};

bool Applies(const Case& c) {
  if (c.codePage == kNotUtf8) return GetACP() != CP_UTF8;
  return c.codePage == kEvery || c.codePage == GetACP();
}

TEST(AnsiStrings, RunUnderTheCodePageTheTestAsksFor) {
  if (const char* expected = std::getenv("PTPCLASS_EXPECT_ACP")) {
    EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
  }
}

TEST(AnsiStrings, NarrowFromUtf16UsesTheCodePageWithoutBestFit) {
  std::vector<const Case*> cases;
  for (const Case& c : kRoundTrip) cases.push_back(&c);
  for (const Case& c : kToNarrowOnly) cases.push_back(&c);
  for (const Case* c : cases) {
    if (!Applies(*c)) continue;
    const std::vector<uint8_t> wire = Wire(c->wide);
    char out[64];
    ASSERT_EQ(NarrowFromUtf16(out, sizeof out, wire.data(), c->wide.size()),
              static_cast<int>(c->narrow.size() + 1))
        << c->what;
    EXPECT_EQ(std::string(out), c->narrow) << c->what;
  }
}

TEST(AnsiStrings, Utf16FromNarrowUsesTheCodePage) {
  for (const Case& c : kRoundTrip) {
    if (!Applies(c)) continue;
    uint8_t out[64];
    ASSERT_EQ(Utf16FromNarrow(out, 32, c.narrow.c_str(), c.narrow.size() + 1),
              static_cast<int>(c.wide.size() + 1))
        << c.what;
    EXPECT_EQ(Units(out, c.wide.size() + 1), c.wide + char16_t(0)) << c.what;
  }
}

TEST(AnsiStrings, LimitsCountBytesAndUnits) {
  char narrow[8];
  const std::vector<uint8_t> abc = Wire(u"abc");
  EXPECT_EQ(NarrowFromUtf16(narrow, 4, abc.data(), 3), 4);
  EXPECT_EQ(NarrowFromUtf16(narrow, 3, abc.data(), 3), -1);
  EXPECT_EQ(NarrowFromUtf16(narrow, 1, abc.data(), 3), -1);
  EXPECT_EQ(NarrowFromUtf16(narrow, 1, abc.data(), 0), 1);
  EXPECT_EQ(NarrowFromUtf16(narrow, sizeof narrow, abc.data(), 2), 3);  // no more units than given
  EXPECT_STREQ(narrow, "ab");
  // Pairs take two units but one byte ('?'; four in UTF-8): the unit count
  // does not decide the fit.
  const std::vector<uint8_t> pairs = Wire(u"\U0001F4F7\U0001F4F7\U0001F4F7");
  const int pairBytes = GetACP() == CP_UTF8 ? 4 : 1;
  char roomy[16];
  EXPECT_EQ(NarrowFromUtf16(roomy, 3 * pairBytes + 1, pairs.data(), 6), 3 * pairBytes + 1);
  EXPECT_EQ(NarrowFromUtf16(roomy, 3 * pairBytes, pairs.data(), 6), -1);

  uint8_t wide[16];
  EXPECT_EQ(Utf16FromNarrow(wide, 4, "abc", 4), 4);
  EXPECT_EQ(Utf16FromNarrow(wide, 3, "abc", 4), -1);
  EXPECT_EQ(Utf16FromNarrow(wide, 1, "a", 2), -1);
  EXPECT_EQ(Utf16FromNarrow(wide, 1, "", 1), 1);
  EXPECT_EQ(Utf16FromNarrow(wide, 8, "abcdef", 3), 4);  // no more bytes than given
  if (GetACP() == CP_UTF8) {
    EXPECT_EQ(NarrowFromUtf16(narrow, 3, Wire(u"\u00e9").data(), 1), 3);  // two bytes + NUL
    EXPECT_EQ(NarrowFromUtf16(narrow, 2, Wire(u"\u00e9").data(), 1), -1);
    EXPECT_EQ(Utf16FromNarrow(wide, 3, "\xf0\x9f\x93\xb7", 5), 3);  // a pair + NUL
    EXPECT_EQ(Utf16FromNarrow(wide, 2, "\xf0\x9f\x93\xb7", 5), -1);
  }
  if (GetACP() == 932) {
    EXPECT_EQ(NarrowFromUtf16(narrow, 2, Wire(u"\u65e5").data(), 1), -1);  // two bytes + NUL
    EXPECT_EQ(Utf16FromNarrow(wide, 2, "\x93\xfa", 3), 2);                  // one unit + NUL
  }
}

TEST(AnsiStrings, HalfWidthMapsFullWidthFormsInTheSystemLocale) {
  const Case cases[] = {
      {0, "plain text stays", u"", "2004 plain"},
      {932, "full-width digits", u"", "\x82\x51\x82\x4f\x82\x4f\x82\x53"},
      {932, "ideographic space", u"", "a\x81\x40" "b"},
      {932, "kanji stays", u"", "\x93\xfa"},
      {CP_UTF8, "full-width digits", u"", "\xef\xbc\x92\xef\xbc\x90\xef\xbc\x90\xef\xbc\x94"},
      {CP_UTF8, "ideographic space", u"", "a\xe3\x80\x80" "b"},
      {CP_UTF8, "kanji stays", u"", "\xe6\x97\xa5"},
  };
  const char* expected[] = {"2004 plain", "2004", "a b", "\x93\xfa", "2004", "a b", "\xe6\x97\xa5"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (!Applies(cases[i])) continue;
    char out[64];
    ASSERT_EQ(HalfWidth(out, sizeof out, cases[i].narrow.c_str()),
              static_cast<int>(std::strlen(expected[i]) + 1))
        << cases[i].what;
    EXPECT_STREQ(out, expected[i]) << cases[i].what;
  }
  char small[3];
  EXPECT_EQ(HalfWidth(small, sizeof small, "123"), -1);
}

}  // namespace
}  // namespace ptpclass::platform
