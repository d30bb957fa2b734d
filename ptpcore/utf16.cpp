#include "ptpcore/utf16.h"

namespace ptpcore {
namespace {

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

DecodedCharacter DecodeUtf16(char16_t unit, char16_t next) {
  if (IsHighSurrogate(unit) && IsLowSurrogate(next))
    return {0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{next} - 0xDC00), 2, true};
  if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) return {kReplacementCharacter, 1, false};
  return {unit, 1, true};
}

DecodedCharacter DecodeUtf8(const unsigned char* bytes, size_t limit) {
  const unsigned char lead = bytes[0];
  if (lead < 0x80) return {lead, 1, true};
  size_t expected;
  char32_t c;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    expected = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    expected = 3;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    expected = 4;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return {kReplacementCharacter, 1, false};
  }
  for (size_t i = 1; i < expected; ++i) {
    if (i >= limit) return {kReplacementCharacter, i, false};
    const unsigned char next = bytes[i];
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
      return {kReplacementCharacter, i, false};
    c = (c << 6) | (next & 0x3F);
  }
  return {c, expected, true};
}

size_t Utf8Length(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

size_t EncodeUtf8(char32_t c, char* out) {
  const size_t n = Utf8Length(c);
  if (n == 1) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
  for (size_t i = n - 1; i > 0; --i) {
    out[i] = static_cast<char>(0x80 | (c & 0x3F));
    c >>= 6;
  }
  out[0] = static_cast<char>(kLead[n] | c);
  return n;
}

size_t EncodeUtf16(char32_t c, char16_t* out) {
  if (c < 0x10000) {
    out[0] = static_cast<char16_t>(c);
    return 1;
  }
  out[0] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  return 2;
}

std::string Utf16ToUtf8(std::u16string_view units, char32_t replacement) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size();) {
    const DecodedCharacter d = DecodeUtf16(units[i], i + 1 < units.size() ? units[i + 1] : 0);
    char bytes[4];
    out.append(bytes, EncodeUtf8(d.valid ? d.value : replacement, bytes));
    i += d.length;
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view bytes, char32_t replacement) {
  std::u16string out;
  out.reserve(bytes.size());
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t at = 0; at < bytes.size();) {
    const DecodedCharacter d = DecodeUtf8(data + at, bytes.size() - at);
    char16_t units[2];
    out.append(units, EncodeUtf16(d.valid ? d.value : replacement, units));
    at += d.length;
  }
  return out;
}

std::u16string Utf16FromLittleEndian(const uint8_t* bytes, size_t maxUnits) {
  std::u16string out;
  for (size_t i = 0; i < maxUnits; ++i) {
    const auto unit = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    if (unit == 0) break;
    out.push_back(unit);
  }
  return out;
}

}  // namespace ptpcore
