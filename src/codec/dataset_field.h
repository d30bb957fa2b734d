// Dataset fields and value runs, bounded: nothing is read past `available`
// bytes, nothing written past `capacity`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/string_converter.h"
#include "ptpclass/records.h"

namespace ptpclass {

// Source layouts of a dataset field.
inline constexpr int kWireLayout = 1;
inline constexpr int kLibraryLayout = 0;
// Directions of CopyListElement.
inline constexpr uint16_t kTowardsWire = 1;
inline constexpr uint16_t kFromWire = 0;

// Decodes one dataset field at source, delivers it through onItem unless
// skip, and reports the bytes it occupies. A field that runs past available
// is 2, with nothing delivered.
int32_t DeliverDatasetField(const StringConverter& converter, const CallerCallbacks* callbacks,
                            uint32_t tag, uint32_t typeCode, const void* source, size_t available,
                            uint32_t* consumed, int layout, int skip);
// Copies value number index of a run of values of one type into destination
// (capacity bytes). Run or value past `available`: 2; past capacity: 100.
int32_t CopyListElement(const StringConverter& converter, void* destination, size_t capacity,
                        const void* source, size_t available, uint32_t typeCode, uint32_t index,
                        uint16_t direction, uint32_t* written);

}  // namespace ptpclass
