// The narrow code page is UTF-8. Conversions are exact; what cannot be
// converted (lone surrogates, malformed UTF-8) becomes '?'. All wire data is
// read byte by byte: it need not be aligned.

#include "platform/platform.h"

namespace ptpclass::platform {

namespace {

constexpr char32_t kReplacement = U'?';

size_t Utf8Length(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

void PutUtf8(char* out, char32_t c) {
  const size_t n = Utf8Length(c);
  if (n == 1) {
    out[0] = static_cast<char>(c);
    return;
  }
  static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
  for (size_t i = n - 1; i > 0; --i) {
    out[i] = static_cast<char>(0x80 | (c & 0x3F));
    c >>= 6;
  }
  out[0] = static_cast<char>(kLead[n] | c);
}

uint16_t UnitAt(const uint8_t* source, size_t index) {
  return static_cast<uint16_t>(source[2 * index] | source[2 * index + 1] << 8);
}

void PutUnit(uint8_t* out, size_t index, uint16_t unit) {
  out[2 * index] = static_cast<uint8_t>(unit & 0xFF);
  out[2 * index + 1] = static_cast<uint8_t>(unit >> 8);
}

// Decodes one UTF-8 character at source[0..limit). A malformed sequence gives
// '?' for its longest valid-looking prefix (at least one byte), as Unicode
// recommends, so one bad byte never swallows the good ones after it.
char32_t DecodeUtf8(const unsigned char* source, size_t limit, size_t* length) {
  const unsigned char lead = source[0];
  *length = 1;
  if (lead < 0x80) return lead;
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
    return kReplacement;
  }
  for (size_t i = 1; i < expected; ++i) {
    if (i >= limit) return kReplacement;
    const unsigned char next = source[i];
    const unsigned char min = i == 1 ? low : 0x80;
    const unsigned char max = i == 1 ? high : 0xBF;
    if (next < min || next > max) return kReplacement;
    c = (c << 6) | (next & 0x3F);
    *length = i + 1;
  }
  return c;
}

}  // namespace

int NarrowFromUtf16(char* destination, size_t capacity, const uint8_t* source,
                    size_t maxUnits) {
  if (destination == nullptr || capacity == 0 || (source == nullptr && maxUnits > 0)) return -1;
  size_t written = 0;
  for (size_t i = 0; i < maxUnits;) {
    const uint16_t unit = UnitAt(source, i);
    if (unit == 0) break;
    char32_t c = unit;
    size_t used = 1;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const uint16_t next = i + 1 < maxUnits ? UnitAt(source, i + 1) : 0;
      if (next >= 0xDC00 && next <= 0xDFFF) {
        c = 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (next - 0xDC00);
        used = 2;
      } else {
        c = kReplacement;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      c = kReplacement;
    }
    const size_t n = Utf8Length(c);
    if (capacity - written < n + 1) return -1;  // room for it and the terminator
    PutUtf8(destination + written, c);
    written += n;
    i += used;
  }
  destination[written] = '\0';
  return static_cast<int>(written + 1);
}

int Utf16FromNarrow(uint8_t* destination, size_t capacityUnits, const char* source,
                    size_t maxBytes) {
  if (destination == nullptr || capacityUnits == 0 || (source == nullptr && maxBytes > 0)) {
    return -1;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(source);
  size_t limit = 0;
  while (limit < maxBytes && bytes[limit] != 0) ++limit;
  size_t units = 0;
  for (size_t at = 0; at < limit;) {
    size_t length;
    const char32_t c = DecodeUtf8(bytes + at, limit - at, &length);
    at += length;
    const size_t n = c >= 0x10000 ? 2 : 1;
    if (capacityUnits - units < n + 1) return -1;
    if (n == 2) {
      PutUnit(destination, units++, static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
      PutUnit(destination, units++, static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      PutUnit(destination, units++, static_cast<uint16_t>(c));
    }
  }
  PutUnit(destination, units, 0);
  return static_cast<int>(units + 1);
}

int HalfWidth(char* destination, size_t capacity, const char* source) {
  if (destination == nullptr || source == nullptr || capacity == 0) return -1;
  const auto* bytes = reinterpret_cast<const unsigned char*>(source);
  size_t written = 0;
  for (size_t at = 0; bytes[at] != 0;) {
    unsigned char out = bytes[at];
    size_t used = 1;
    // U+FF01..U+FF5E are EF BC 81..EF BD 9E; U+3000 is E3 80 80.
    if (bytes[at] == 0xEF && (bytes[at + 1] == 0xBC || bytes[at + 1] == 0xBD) &&
        bytes[at + 2] >= 0x80 && bytes[at + 2] <= 0xBF) {
      const unsigned code = 0xF000u | (bytes[at + 1] & 0x3Fu) << 6 | (bytes[at + 2] & 0x3Fu);
      if (code >= 0xFF01 && code <= 0xFF5E) {
        out = static_cast<unsigned char>(code - 0xFF01 + 0x21);
        used = 3;
      }
    } else if (bytes[at] == 0xE3 && bytes[at + 1] == 0x80 && bytes[at + 2] == 0x80) {
      out = ' ';
      used = 3;
    }
    if (capacity - written < 2) return -1;
    destination[written++] = static_cast<char>(out);
    at += used;
  }
  destination[written] = '\0';
  return static_cast<int>(written + 1);
}

}  // namespace ptpclass::platform
