// One walk for every descriptor, whatever its source. The descriptor's own
// counts decide the fields; its size decides where the walk must stop.
#include "props/descriptor_walk.h"

#include <cstring>

#include "codec/dataset_field.h"
#include "ptpcore/data_type_codes.h"

namespace ptpclass {
namespace {


// Each value is ORed into kDescriptorTagBase to form the tag a callback sees, so these numbers are
// part of what callers receive: kMinimumValue arrives as 0x10140006 and kSupportedValue as
// 0x10140107.
enum DescriptorField : uint32_t {
  kPropertyCode = 0,
  kDataType = 1,
  kGetSet = 2,
  kFactoryDefaultValue = 3,
  kCurrentValue = kFieldCurrentValue,
  kFormFlag = 5,
  kMinimumValue = 6,
  kMaximumValue = 7,
  kStepSize = 8,
  kNumberOfValues = 0x106,
  kSupportedValue = 0x107,
};

enum FormFlag : uint8_t { kFormNone = 0, kFormRange = 1, kFormEnumeration = 2 };

}  // namespace

// Keeps offset_ at or below size_, so the subtractions here and in the peeks cannot wrap. The
// offset moves only after success, and a consumed count beyond the remaining bytes is refused
// before it is added.
int32_t DescriptorCursor::Field(uint32_t fieldIndex, uint32_t typeCode, int layout, bool skip) {
  uint32_t consumed = 0;
  const int32_t result =
      DeliverDatasetField(converter_, &callbacks_, kDescriptorTagBase | fieldIndex, typeCode,
                          data_ + offset_, size_ - offset_, &consumed, layout, skip ? 1 : 0);
  if (result != kOk) return result;
  if (consumed > size_ - offset_) return kLockOrData;
  offset_ += consumed;
  return kOk;
}

// The consumed count is dropped on purpose: these bytes lie outside the descriptor, so offset_
// must not move by their length.
int32_t DescriptorCursor::Deliver(uint32_t fieldIndex, uint32_t typeCode, const void* value,
                                  size_t size, int layout) {
  uint32_t consumed = 0;
  return DeliverDatasetField(converter_, &callbacks_, kDescriptorTagBase | fieldIndex, typeCode,
                             value, size, &consumed, layout, 0);
}

bool DescriptorCursor::PeekU8(uint8_t* out) const {
  if (size_ - offset_ < 1) return false;
  *out = data_[offset_];
  return true;
}

bool DescriptorCursor::PeekU16(uint16_t* out) const {
  if (size_ - offset_ < 2) return false;
  std::memcpy(out, data_ + offset_, 2);  // little-endian host
  return true;
}

// Values can vary in length, so no field after DataType has a fixed offset; each step relies on
// the one before having moved the cursor exactly past its field.
int32_t WalkDescriptor(const StringConverter& converter, const CallerCallbacks& callbacks,
                       const uint8_t* data, size_t size, int valueLayout,
                       const CurrentValueSource& currentValue) {
  DescriptorCursor cursor(converter, callbacks, data, size);
  int32_t result = cursor.Field(kPropertyCode, ptpcore::dt::kUint16, kWireLayout);
  if (result != kOk) return result;

  uint16_t dataType = 0;
  // Field delivers the type but does not hand it back, so it is peeked first; every value below is
  // decoded by it.
  if (!cursor.PeekU16(&dataType)) return kLockOrData;
  if ((result = cursor.Field(kDataType, ptpcore::dt::kUint16, kWireLayout)) != kOk) return result;
  if ((result = cursor.Field(kGetSet, ptpcore::dt::kUint8, kWireLayout)) != kOk) return result;
  if ((result = cursor.Field(kFactoryDefaultValue, dataType, valueLayout)) != kOk) return result;
  // An empty source means the descriptor's own CurrentValue is delivered.
  result = currentValue ? currentValue(cursor, dataType)
                        : cursor.Field(kCurrentValue, dataType, valueLayout);
  if (result != kOk) return result;

  uint8_t formFlag = 0;
  if (!cursor.PeekU8(&formFlag)) return kLockOrData;
  if ((result = cursor.Field(kFormFlag, ptpcore::dt::kUint8, kWireLayout)) != kOk) return result;
  if (formFlag == kFormRange) {
    // A range carries three values of the property's own type, with no count before them.
    for (uint32_t field : {kMinimumValue, kMaximumValue, kStepSize}) {
      if ((result = cursor.Field(field, dataType, valueLayout)) != kOk) return result;
    }
  } else if (formFlag == kFormEnumeration) {
    uint16_t count = 0;
    if (!cursor.PeekU16(&count)) return kLockOrData;
    if ((result = cursor.Field(kNumberOfValues, ptpcore::dt::kUint16, kWireLayout)) != kOk) return result;
    // A count of 3 gives three deliveries under the same tag, in descriptor order; a count of 0
    // gives none.
    for (uint32_t i = 0; i < count; ++i) {
      if ((result = cursor.Field(kSupportedValue, dataType, valueLayout)) != kOk) return result;
    }
  }
  // A form flag that is neither range nor enumeration also ends here, after FormFlag itself was
  // delivered.
  return kOk;
}

}  // namespace ptpclass
