// PTP DateTime strings to and from 32-bit UTC time values.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/ptp_datetime.h"
#include "fakes/fake_transport.h"
#include "support/host.h"

namespace ptpclass {
namespace {

std::vector<uint8_t> Wire(const std::u16string& text) { return fake::Utf16Units(text); }

int32_t Parse(const std::u16string& text) {
  const std::vector<uint8_t> wire = Wire(text);  // exact size: no terminator to lean on
  return ParsePtpDateTime(wire.data(), text.size());
}

TEST(ParsePtpDateTime, ReadsTheFixedFieldsAsUtc) {
  const struct {
    std::u16string text;
    int32_t expected;
    bool fullWidth = false;  // only a code page with full-width forms keeps them
  } cases[] = {
      {u"20040102T030405.0", 1073012645},
      {u"20040102T030405Z", 1073012645},
      {u"20040102T030405+0900", 1073012645},  // zone suffix ignored
      {u"20040102T030405", 1073012645},       // no tenths, no terminator
      {u"20220602T113714", 1654169834},
      {u"\uff12\uff10\uff10\uff14\uff10\uff11\uff10\uff12\uff34\uff10\uff13\uff10\uff14\uff10\uff15",
       1073012645, true},
      {u"19700101T000000", 0},
      {u"20380119T031407", INT32_MAX},
      {u"20380119T031408", -1},  // past the 32-bit range
      {u"19691231T235959", -1},  // before 1970
      {u"20031302T030405", 1073012645},  // month 13 is January of the next year
      {u"2004AB02T030405", 1070334245},  // no digits: month 0, December before
      {u"20040102T03040", -1},           // 14 characters
      {u"", -1},
  };
  for (const auto& c : cases) {
    if (c.fullWidth && !testhost::NarrowHoldsFullWidthForms()) continue;
    EXPECT_EQ(Parse(c.text), c.expected) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(ParsePtpDateTime, IsBlindToTheLocalTimeZone) {
  const char* old = std::getenv("TZ");
  const std::string saved = old != nullptr ? old : "";
  testhost::SetEnvironment("TZ", "EST5EDT");
  EXPECT_EQ(Parse(u"20040102T030405.0"), 1073012645);
  testhost::SetEnvironment("TZ", old != nullptr ? saved.c_str() : nullptr);
}

TEST(ParsePtpDateTime, StringsThatDoNotConvertAreUnreadable) {
  EXPECT_EQ(Parse(std::u16string(100, u'\u65e5')), -1);  // 300 bytes: over the field
  EXPECT_EQ(ParsePtpDateTime(nullptr, 20), -1);
  // Stops at the count given, even inside the text.
  const std::vector<uint8_t> wire = Wire(u"20040102T030405.0");
  EXPECT_EQ(ParsePtpDateTime(wire.data(), 14), -1);
}

std::u16string Format(int32_t time, int32_t* length) {
  uint8_t out[512];
  *length = FormatPtpDateTime(out, time);
  std::u16string text;
  for (size_t i = 0; i < 256 && (out[2 * i] | out[2 * i + 1]) != 0; ++i) {
    text += static_cast<char16_t>(out[2 * i] | out[2 * i + 1] << 8);
  }
  return text;
}

TEST(FormatPtpDateTime, WritesSeventeenCharactersAndRoundTrips) {
  const struct {
    int32_t time;
    std::u16string text;
  } cases[] = {
      {0, u"19700101T000000.0"},
      {1073012645, u"20040102T030405.0"},
      {951782400, u"20000229T000000.0"},
      {INT32_MAX, u"20380119T031407.0"},
  };
  for (const auto& c : cases) {
    int32_t length = 0;
    EXPECT_EQ(Format(c.time, &length), c.text);
    EXPECT_EQ(length, 17);
    EXPECT_EQ(Parse(c.text), c.time);
  }
  int32_t length = 0;
  Format(-1, &length);
  EXPECT_EQ(length, -1);
  EXPECT_EQ(FormatPtpDateTime(nullptr, 0), -1);
}

}  // namespace
}  // namespace ptpclass
