// What camera text may put on a terminal or into a local name.
#include <gtest/gtest.h>

#include "text/display_text.h"

namespace {

TEST(CleanText, RefusesWhatATerminalActsOnOrWhatDisguisesText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"IMG_0001.JPG", "IMG_0001.JPG"},
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xB7", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xB7"},
      {"a\nb\rc\td", "a?b?c?d"},
      {"\x1B]0;title\x07" "x", "?]0;title?x"},
      {"\x1B[31mred", "?[31mred"},
      {"\x7F", "?"},
      {"\xC2\x9B" "31m", "?31m"},             // U+009B, the 8-bit CSI
      {"\xC2\x85", "?"},                       // U+0085, next line
      {"\x9B" "31m", "?31m"},                  // a bare 8-bit CSI byte is not UTF-8
      {"gpj\xE2\x80\xAE.exe", "gpj?.exe"},     // U+202E right-to-left override
      {"\xE2\x81\xA6x\xE2\x81\xA9", "?x?"},    // U+2066..U+2069 isolates
      {"\xE2\x80\x8F\xE2\x80\x8B\xEF\xBB\xBF", "???"},  // RLM, zero width space, BOM
      {"a\xE2\x80\xA8" "b", "a?b"},            // U+2028 line separator
      {"\xC2\xAD", "?"},                       // soft hyphen
      {"\xF3\xA0\x80\x81", "?"},               // U+E0001 language tag
      {"\xC0\xAF", "??"},                      // overlong '/'
      {"\xED\xA0\x80", "???"},                 // an encoded surrogate
      {"\xE2\x80", "??"},                      // cut short
      {"\xF4\x90\x80\x80", "????"},            // past U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(ptpctl::CleanText(c.in, '?'), c.out) << c.in;
  EXPECT_EQ(ptpctl::CleanText("a\x1B" "b", '_'), "a_b");
}

}  // namespace
