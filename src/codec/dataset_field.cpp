// One dataset field, decoded, wrapped in an ItemRecord and handed to onItem.
// The counts in the data are not trusted: a field that claims more bytes than
// were received is refused (2) before anything is allocated or delivered.
#include "codec/dataset_field.h"

#include <cstring>

#include "ptpcore/dataset_reader.h"
#include "codec/data_types.h"
#include "codec/item_buffer.h"

namespace ptpclass {

namespace {

// A string item's value area is a 260-byte narrow field; the allocation keeps
// room for the widest form of the string (260 units) and one spare byte.
constexpr size_t kStringItemAllocation = kItemHeaderSize + 2 * kNarrowFieldSize + 1;

// What a field decodes to, before it is delivered.
struct DecodedField {
  uint32_t count = 0;
  uint32_t elementSize = 0;
  uint32_t consumed = 0;
};

void PutHeader(uint8_t* item, uint32_t tag, const DecodedField& field) {
  const ItemRecord header{tag, field.count, field.elementSize};
  std::memcpy(item, &header, sizeof header);
}

// Decodes a string in either layout into the item's value area.
int32_t DecodeString(const StringConverter& converter, ptpcore::DatasetReader& reader, int layout,
                     char* value, DecodedField* field) {
  uint8_t count;
  if (!reader.Read(&count)) return kLockOrData;
  field->count = 1;
  field->elementSize = kNarrowFieldSize;
  if (count == 0) {
    field->consumed = 1;
    return kOk;
  }
  if (layout == kWireLayout) {
    // Count units, terminator included; a missing terminator ends the string
    // at its count.
    const size_t bytes = 2 * size_t{count};
    if (!reader.Has(bytes)) return kLockOrData;
    if (converter.ToNarrow(value, reader.current(), count) < 0) return kLockOrData;
    field->consumed = static_cast<uint32_t>(1 + bytes);
    return kOk;
  }
  if (!reader.Has(kNarrowFieldSize)) return kLockOrData;
  const auto* text = reinterpret_cast<const char*>(reader.current());
  // The last byte stays 0 even if the field holds no terminator.
  std::memcpy(value, text, strnlen(text, kNarrowFieldSize - 1));
  field->consumed = 1 + kNarrowFieldSize;
  return kOk;
}

}  // namespace

int32_t DeliverDatasetField(const StringConverter& converter, const CallerCallbacks* callbacks,
                            uint32_t tag, uint32_t typeCode, const void* source, size_t available,
                            uint32_t* consumed, int layout, int skip) {
  uint32_t prefixSize = 0, elementSize = 0;
  const int32_t lookup = LookUpDataType(typeCode, &prefixSize, &elementSize);
  if (lookup != kOk) return lookup;
  if (skip == 0 && (callbacks == nullptr || callbacks->onItem == nullptr)) return kBadArgument;
  if (source == nullptr && available > 0) return kBadArgument;

  ptpcore::DatasetReader reader(source, available);
  DecodedField field;
  size_t allocation;
  if (IsStringType(typeCode)) {
    allocation = kStringItemAllocation;
  } else {
    uint32_t count = 1;
    if (IsArrayType(typeCode) && !reader.Read(&count)) return kLockOrData;
    const uint64_t valueBytes = uint64_t{count} * elementSize;
    // The size handed to onItem is a u32 as well.
    if (valueBytes > reader.remaining() || valueBytes > UINT32_MAX - kItemHeaderSize - 1) {
      return kLockOrData;
    }
    field.count = count;
    field.elementSize = elementSize;
    field.consumed = static_cast<uint32_t>(reader.offset() + valueBytes);
    allocation = static_cast<size_t>(kItemHeaderSize + valueBytes + 1);
  }

  // Nothing is delivered when skipping, so nothing needs building.
  if (skip != 0) {
    if (IsStringType(typeCode)) {
      char discard[kNarrowFieldSize] = {};
      const int32_t result = DecodeString(converter, reader, layout, discard, &field);
      if (result != kOk) return result;
    }
    if (consumed != nullptr) *consumed = field.consumed;
    return kOk;
  }

  ItemBuffer item(allocation);
  if (item.data() == nullptr) return kNoMemory;
  uint8_t* value = item.data() + kItemHeaderSize;
  if (IsStringType(typeCode)) {
    const int32_t result =
        DecodeString(converter, reader, layout, reinterpret_cast<char*>(value), &field);
    if (result != kOk) return result;
  } else if (field.consumed > reader.offset()) {
    std::memcpy(value, reader.current(), field.consumed - reader.offset());
  }
  PutHeader(item.data(), tag, field);

  if (consumed != nullptr) *consumed = field.consumed;
  uint32_t size = kItemHeaderSize + field.count * field.elementSize;
  int32_t err = kOk;
  callbacks->onItem(callbacks->userData, item.data(), &size, &err);
  return err;
}

}  // namespace ptpclass
