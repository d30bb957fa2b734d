// The ANSI code page of Windows hosts, into and out of buffers the caller
// owns. Windows only: on POSIX hosts the narrow code page is UTF-8, which
// ptpcore/utf16.h converts without the system.
#pragma once

#include <cstddef>

namespace host {

// Whether the ANSI code page is UTF-8 (65001), as for a process whose
// manifest declares it: every character then has an ANSI form.
bool AnsiCodePageIsUtf8();
// UTF-16 units to the ANSI code page. A unit without an ANSI form becomes the
// code page's default character, never a best-fit look-alike (which would
// turn a full-width solidus into '/'); under UTF-8, which has no best fit,
// the conversion is exact and a lone surrogate becomes U+FFFD. Bytes
// written, without a terminator, or -1 when they do not fit or count or
// capacity is 0.
int UnitsToAnsi(const char16_t* units, size_t count, char* destination, size_t capacity);
// ANSI bytes to UTF-16 units, precomposed (UTF-8 is taken as it is).
// Units written, or -1 as above.
int AnsiToUnits(const char* bytes, size_t count, char16_t* destination, size_t capacity);
// The half-width forms of a NUL-terminated ANSI string, in the system's
// locale. Bytes written including the terminator, or -1 when they do not fit.
int AnsiHalfWidth(const char* text, char* destination, size_t capacity);

}  // namespace host

namespace host {

// Bytes of the ANSI character that starts bytes[0..count), so text is cut
// between characters: 2 for a lead byte of a double-byte code page that has
// its second byte, the sequence's length when the ANSI code page is UTF-8,
// else 1; 0 when count is 0.
size_t AnsiCharacterLength(const char* bytes, size_t count);

}  // namespace host
