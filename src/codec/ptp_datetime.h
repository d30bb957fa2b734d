// PTP DateTime strings ("YYYYMMDDThhmmss[.s][zone]") and 32-bit UTC time values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ptpclass {

// UTF-16LE DateTime of at most maxUnits units (stopping at a NUL) to seconds
// since 1970 UTC; -1 when unreadable or out of the 32-bit range.
int32_t ParsePtpDateTime(const void* source, size_t maxUnits);
// Writes "%Y%m%dT%H%M%S.0" as UTF-16LE with its NUL into destination (256
// units). Returns the characters written without the NUL (17), or -1 for a
// negative time.
int32_t FormatPtpDateTime(void* destination, int32_t time);

}  // namespace ptpclass
