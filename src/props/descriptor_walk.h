// The walk over a property descriptor that delivers one ItemRecord per field,
// shared by descriptors from the camera and from the camera-data library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "codec/string_converter.h"
#include "ptpclass/records.h"

namespace ptpclass {

inline constexpr uint32_t kDescriptorTagBase = 0x10140000;
inline constexpr uint32_t kFieldCurrentValue = 4;

// A bounded position in a descriptor: nothing is read past its size.
class DescriptorCursor {
 public:
  DescriptorCursor(const StringConverter& converter, const CallerCallbacks& callbacks,
                   const uint8_t* data, size_t size)
      : converter_(converter), callbacks_(callbacks), data_(data), size_(size) {}

  // Decodes the field at the cursor, delivers it with the tag of fieldIndex
  // unless skip, and moves past it. A field running past the end is 2.
  int32_t Field(uint32_t fieldIndex, uint32_t typeCode, int layout, bool skip = false);
  // Delivers a value that does not come from the descriptor, cursor unmoved.
  int32_t Deliver(uint32_t fieldIndex, uint32_t typeCode, const void* value, size_t size,
                  int layout);
  // The byte or u16 at the cursor, without moving; false past the end.
  bool PeekU8(uint8_t* out) const;
  bool PeekU16(uint16_t* out) const;

 private:
  const StringConverter& converter_;
  const CallerCallbacks& callbacks_;
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

// Delivers the CurrentValue field in place of the plain walk; it must leave
// the cursor past the descriptor's own CurrentValue.
using CurrentValueSource = std::function<int32_t(DescriptorCursor& cursor, uint16_t dataType)>;

// Walks PropertyCode, DataType, GetSet, FactoryDefaultValue, CurrentValue,
// FormFlag and the form, values in valueLayout. Stops at the first non-zero
// result of a field or of onItem, and returns it. Callbacks begin and end
// are the caller's business.
int32_t WalkDescriptor(const StringConverter& converter, const CallerCallbacks& callbacks,
                       const uint8_t* data, size_t size, int valueLayout,
                       const CurrentValueSource& currentValue);

}  // namespace ptpclass
