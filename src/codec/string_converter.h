// Conversion between PTP strings (UTF-16LE) and the narrow strings of the
// interface, in fields of 260 bytes or 260 units, terminator included.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ptpclass {

inline constexpr size_t kStringFieldUnits = 260;
// A PTP string's 8-bit count of UTF-16 units, terminator included.
inline constexpr int32_t kMaxPtpStringUnits = 255;

class StringConverter {
 public:
  // UTF-16LE bytes (read at most maxUnits units, stopping at a NUL) into a
  // 260-byte narrow field. Returns bytes written including the terminator,
  // or -1 when they do not fit.
  int32_t ToNarrow(char* destination, const void* source, size_t maxUnits) const;
  // Narrow string (read at most maxBytes, stopping at a NUL) into 260 UTF-16LE
  // units at destination (520 bytes). Returns units written including the
  // terminator, or -1.
  int32_t ToWide(void* destination, const char* source, size_t maxBytes) const;
};

}  // namespace ptpclass
