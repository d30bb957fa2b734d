// Value number `index` out of a run of values of one type. Both the run and
// the destination are bounded: a value past the received bytes is 2, a value
// larger than the destination is 100, and nothing is written in either case.
#include <cstring>

#include "ptpcore/dataset_reader.h"
#include "codec/data_types.h"
#include "codec/dataset_field.h"

namespace ptpclass {

namespace {

// ptpcore::DatasetReader counts in size_t, which may be 32 bits: compare before narrowing.
bool SkipBytes(ptpcore::DatasetReader& reader, uint64_t n) {
  return n <= reader.remaining() && reader.Skip(static_cast<size_t>(n));
}

// Skips `index` values of a run whose values each start with a count of
// prefixSize bytes (1 or 4) followed by count * unitSize bytes.
bool SkipCountedValues(ptpcore::DatasetReader& reader, uint32_t index, uint32_t prefixSize,
                       uint32_t unitSize) {
  for (uint32_t i = 0; i < index; ++i) {
    uint32_t count = 0;
    if (prefixSize == 1) {
      uint8_t small;
      if (!reader.Read(&small)) return false;
      count = small;
    } else if (!reader.Read(&count)) {
      return false;
    }
    if (!SkipBytes(reader, uint64_t{count} * unitSize)) return false;
  }
  return true;
}

int32_t Store(void* destination, size_t capacity, const void* bytes, size_t size,
              uint32_t* written) {
  if (size > capacity) return kBufferTooSmall;
  if (size > 0) std::memcpy(destination, bytes, size);
  if (written != nullptr) *written = static_cast<uint32_t>(size);
  return kOk;
}

// Wire string to count byte + narrow string, the count byte holding the bytes
// written with the terminator.
int32_t CopyStringFromWire(const StringConverter& converter, uint8_t* destination,
                           size_t capacity, ptpcore::DatasetReader& reader, uint32_t index,
                           uint32_t* written) {
  if (!SkipCountedValues(reader, index, 1, 2)) return kLockOrData;
  uint8_t count;
  if (!reader.Read(&count)) return kLockOrData;
  uint8_t out[1 + kNarrowFieldSize] = {};
  if (count == 0) return Store(destination, capacity, out, 1, written);
  if (!reader.Has(2 * size_t{count})) return kLockOrData;
  const int32_t bytes = converter.ToNarrow(reinterpret_cast<char*>(out + 1), reader.current(), count);
  if (bytes < 0) return kLockOrData;
  // Up to 260 bytes do not fit the 8-bit count; 255 still says "not empty",
  // where the low 8 bits could say 0.
  out[0] = static_cast<uint8_t>(bytes > 255 ? 255 : bytes);
  return Store(destination, capacity, out, 1 + static_cast<size_t>(bytes), written);
}

// Count byte + narrow string to a wire string.
int32_t CopyStringTowardsWire(const StringConverter& converter, uint8_t* destination,
                              size_t capacity, ptpcore::DatasetReader& reader, uint32_t* written) {
  uint8_t count;
  if (!reader.Read(&count)) return kLockOrData;
  uint8_t out[1 + 2 * kNarrowFieldSize] = {};
  if (count == 0) return Store(destination, capacity, out, 1, written);
  const int32_t units = converter.ToWide(out + 1, reinterpret_cast<const char*>(reader.current()),
                                         reader.remaining());
  if (units < 0) return kLockOrData;
  // The wire count is 8 bits: a longer string cannot be sent.
  if (units > kMaxPtpStringUnits) return kBadArgument;
  out[0] = static_cast<uint8_t>(units);
  return Store(destination, capacity, out, 1 + 2 * static_cast<size_t>(units), written);
}

}  // namespace

int32_t CopyListElement(const StringConverter& converter, void* destination, size_t capacity,
                        const void* source, size_t available, uint32_t typeCode, uint32_t index,
                        uint16_t direction, uint32_t* written) {
  uint32_t prefixSize = 0, elementSize = 0;
  const int32_t lookup = LookUpDataType(typeCode, &prefixSize, &elementSize);
  if (lookup != kOk) return lookup;
  if ((destination == nullptr && capacity > 0) || (source == nullptr && available > 0)) {
    return kBadArgument;
  }
  auto* out = static_cast<uint8_t*>(destination);
  ptpcore::DatasetReader reader(source, available);

  if (IsStringType(typeCode)) {
    if (direction == kTowardsWire) return CopyStringTowardsWire(converter, out, capacity, reader, written);
    return CopyStringFromWire(converter, out, capacity, reader, index, written);
  }
  if (IsArrayType(typeCode)) {
    if (!SkipCountedValues(reader, index, 4, elementSize)) return kLockOrData;
    const uint8_t* value = reader.current();
    const size_t start = reader.offset();
    uint32_t count;
    if (!reader.Read(&count) || !SkipBytes(reader, uint64_t{count} * elementSize)) {
      return kLockOrData;
    }
    const size_t size = reader.offset() - start;
    if (size > UINT32_MAX) return kLockOrData;
    return Store(destination, capacity, value, size, written);
  }
  const uint64_t at = uint64_t{index} * elementSize;
  if (!SkipBytes(reader, at) || !reader.Has(elementSize)) return kLockOrData;
  return Store(destination, capacity, reader.current(), elementSize, written);
}

}  // namespace ptpclass
