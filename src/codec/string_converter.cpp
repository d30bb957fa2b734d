#include "codec/string_converter.h"

#include "platform/platform.h"

namespace ptpclass {

int32_t StringConverter::ToNarrow(char* destination, const void* source, size_t maxUnits) const {
  if (destination == nullptr || source == nullptr) return -1;
  return platform::NarrowFromUtf16(destination, kStringFieldUnits,
                                   static_cast<const uint8_t*>(source), maxUnits);
}

int32_t StringConverter::ToWide(void* destination, const char* source, size_t maxBytes) const {
  if (destination == nullptr || source == nullptr) return -1;
  return platform::Utf16FromNarrow(static_cast<uint8_t*>(destination), kStringFieldUnits, source,
                                   maxBytes);
}

}  // namespace ptpclass
