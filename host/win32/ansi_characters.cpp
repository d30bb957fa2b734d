/*
 * Tells how many bytes the first character of a text in the ANSI code page takes, so that callers
 * never split one. ASCII is settled at once; UTF-8 and double-byte pages each have their own test.
 */
#include "host/ansi_code_page.h"
#include "wide.h"

namespace host {

namespace {

bool IsContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// UTF-8 can be the ANSI code page; IsDBCSLeadByteEx knows only double-byte ones.
size_t Utf8SequenceLength(const char* bytes, size_t count) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  // E2 82 AC expects 3, but gives 2 when count is 2.
  const size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  size_t length = 1;
  while (length < expected && length < count && IsContinuation(bytes[length])) ++length;
  return length;
}

}  // namespace

size_t AnsiCharacterLength(const char* bytes, size_t count) {
  if (bytes == nullptr || count == 0) return 0;
  if (static_cast<unsigned char>(bytes[0]) < 0x80) return 1;
  const UINT codePage = GetACP();
  if (codePage == CP_UTF8) return Utf8SequenceLength(bytes, count);
  const bool lead = IsDBCSLeadByteEx(codePage, static_cast<BYTE>(bytes[0])) != 0;
  // A lead byte without its trail byte counts alone.
  return lead && count >= 2 && bytes[1] != '\0' ? 2 : 1;
}

}  // namespace host
