// The narrow strings' conversions for a UTF-8 narrow code page, with the
// contracts of NarrowFromUtf16, Utf16FromNarrow and HalfWidth (platform.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ptpclass::platform {

int Utf8FromUtf16(char* destination, size_t capacity, const uint8_t* source, size_t maxUnits);
int Utf16FromUtf8(uint8_t* destination, size_t capacityUnits, const char* source,
                  size_t maxBytes);
int Utf8HalfWidth(char* destination, size_t capacity, const char* source);

}  // namespace ptpclass::platform
