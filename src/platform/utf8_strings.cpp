// The narrow code page as UTF-8: exact, surrogate pairs included; what
// cannot be converted (lone surrogates, malformed UTF-8) becomes '?'. All
// wire data is read byte by byte: it need not be aligned. POSIX hosts always
// convert so; Windows does where the ANSI code page is UTF-8 (a process whose
// manifest asks for it), since the system's best-fit-free conversion does not
// exist for that code page.

#include "platform/utf8_strings.h"

#include "ptpcore/utf16.h"

namespace ptpclass::platform {

namespace {

// The interface's narrow strings show what does not convert as '?'.
constexpr char32_t kReplacement = U'?';

uint16_t UnitAt(const uint8_t* source, size_t index) {
  return static_cast<uint16_t>(source[2 * index] | source[2 * index + 1] << 8);
}

void PutUnit(uint8_t* out, size_t index, uint16_t unit) {
  out[2 * index] = static_cast<uint8_t>(unit & 0xFF);
  out[2 * index + 1] = static_cast<uint8_t>(unit >> 8);
}

}  // namespace

int Utf8FromUtf16(char* destination, size_t capacity, const uint8_t* source,
                    size_t maxUnits) {
  if (destination == nullptr || capacity == 0 || (source == nullptr && maxUnits > 0)) return -1;
  size_t written = 0;
  for (size_t i = 0; i < maxUnits;) {
    const uint16_t unit = UnitAt(source, i);
    if (unit == 0) break;
    const uint16_t next = i + 1 < maxUnits ? UnitAt(source, i + 1) : 0;
    const ptpcore::DecodedCharacter d = ptpcore::DecodeUtf16(unit, next);
    const char32_t c = d.valid ? d.value : kReplacement;
    const size_t n = ptpcore::Utf8Length(c);
    if (capacity - written < n + 1) return -1;  // room for it and the terminator
    ptpcore::EncodeUtf8(c, destination + written);
    written += n;
    i += d.length;
  }
  destination[written] = '\0';
  return static_cast<int>(written + 1);
}

int Utf16FromUtf8(uint8_t* destination, size_t capacityUnits, const char* source,
                    size_t maxBytes) {
  if (destination == nullptr || capacityUnits == 0 || (source == nullptr && maxBytes > 0)) {
    return -1;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(source);
  size_t limit = 0;
  while (limit < maxBytes && bytes[limit] != 0) ++limit;
  size_t units = 0;
  for (size_t at = 0; at < limit;) {
    const ptpcore::DecodedCharacter d = ptpcore::DecodeUtf8(bytes + at, limit - at);
    at += d.length;
    char16_t encoded[2];
    const size_t n = ptpcore::EncodeUtf16(d.valid ? d.value : kReplacement, encoded);
    if (capacityUnits - units < n + 1) return -1;
    for (size_t k = 0; k < n; ++k) PutUnit(destination, units++, encoded[k]);
  }
  PutUnit(destination, units, 0);
  return static_cast<int>(units + 1);
}

int Utf8HalfWidth(char* destination, size_t capacity, const char* source) {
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
