#include "text/display_text.h"

#include <cstdint>
#include <iterator>

namespace ptpctl {
namespace {

struct Range {
  char32_t first, last;
};

// Controls, and format characters that are invisible yet change how the text
// around them reads or is laid out.
constexpr Range kRefused[] = {
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x034F, 0x034F},
    {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
    {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF},
};

bool Refused(char32_t c) {
  for (const Range& r : kRefused)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

// The length of the well-formed UTF-8 sequence at text[at] and its code
// point; 0 for a byte that starts none (overlong forms and surrogates too).
size_t Decode(std::string_view text, size_t at, char32_t* out) {
  const auto byte = [&](size_t i) { return uint8_t(text[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) {
    *out = lead;
    return 1;
  }
  size_t length;
  char32_t c;
  uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    const uint8_t b = byte(at + i);
    if (i == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) return 0;
    c = c << 6 | (b & 0x3F);
  }
  *out = c;
  return length;
}

}  // namespace

std::string CleanText(std::string_view text, char replacement) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const size_t length = Decode(text, at, &c);
    if (length == 0 || Refused(c)) {
      out += replacement;
      at += length ? length : 1;
      continue;
    }
    out.append(text, at, length);
    at += length;
  }
  return out;
}

}  // namespace ptpctl
