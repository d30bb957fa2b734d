// UTF-16 <-> UTF-8 under one policy: a surrogate pair is one character, an
// unpaired surrogate or a malformed UTF-8 sequence is one invalid character
// (a malformed sequence as long as its longest valid-looking prefix, at least
// one byte, so a bad byte never swallows good ones after it). Invalid
// characters become the replacement, U+FFFD unless a caller's interface
// fixes another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ptpcore {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct DecodedCharacter {
  char32_t value;
  size_t length;  // units or bytes taken
  bool valid;
};

// The character starting at unit; next is the unit after it, 0 if none.
DecodedCharacter DecodeUtf16(char16_t unit, char16_t next);
// The character at bytes[0..limit), limit at least 1.
DecodedCharacter DecodeUtf8(const unsigned char* bytes, size_t limit);

// Bytes (1 to 4) of c in UTF-8; EncodeUtf8 writes them to out.
size_t Utf8Length(char32_t c);
size_t EncodeUtf8(char32_t c, char* out);
// Units (1 or 2) of c in UTF-16; EncodeUtf16 writes them to out.
size_t EncodeUtf16(char32_t c, char16_t* out);

std::string Utf16ToUtf8(std::u16string_view units, char32_t replacement = kReplacementCharacter);
std::u16string Utf8ToUtf16(std::string_view bytes, char32_t replacement = kReplacementCharacter);

// UTF-16LE bytes, unaligned, up to the first NUL unit or maxUnits units.
std::u16string Utf16FromLittleEndian(const uint8_t* bytes, size_t maxUnits);

}  // namespace ptpcore
