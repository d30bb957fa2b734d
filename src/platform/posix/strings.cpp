// The narrow code page is UTF-8 (utf8_strings.cpp).
#include "platform/platform.h"
#include "platform/utf8_strings.h"
#include "ptpcore/utf16.h"

namespace ptpclass::platform {

int NarrowFromUtf16(char* destination, size_t capacity, const uint8_t* source,
                    size_t maxUnits) {
  return Utf8FromUtf16(destination, capacity, source, maxUnits);
}

int Utf16FromNarrow(uint8_t* destination, size_t capacityUnits, const char* source,
                    size_t maxBytes) {
  return Utf16FromUtf8(destination, capacityUnits, source, maxBytes);
}

int HalfWidth(char* destination, size_t capacity, const char* source) {
  return Utf8HalfWidth(destination, capacity, source);
}

size_t NarrowCharacterLength(const char* text, size_t available) {
  if (text == nullptr || available == 0) return 0;
  return ptpcore::DecodeUtf8(reinterpret_cast<const unsigned char*>(text), available).length;
}

}  // namespace ptpclass::platform
