// PTP data type codes and their sizes in a dataset.
#pragma once

#include <cstdint>

#include "ptpcore/data_type_codes.h"

namespace ptpclass {

struct DataTypeSize {
  uint16_t typeCode;
  uint32_t prefixSize;   // bytes of the element count in front of the values
  uint32_t elementSize;
};

// Ends with a row whose type code is 0.
extern const DataTypeSize DataTypeSizes[];

// 0, or 96 when the low 16 bits of dataType name no row. Either out may be null.
int32_t LookUpDataType(uint32_t dataType, uint32_t* prefixSize, uint32_t* elementSize);

inline bool IsStringType(uint32_t code) { return (code & 0xFFFF) == ptpcore::dt::kString; }
inline bool IsArrayType(uint32_t code) { return !IsStringType(code) && (code & ptpcore::dt::kArrayBit) != 0; }

// Copies length - (length mod elementSize) bytes and returns that count.
uint32_t CopyWholeElements(void* destination, const void* source, uint32_t length,
                           uint32_t elementSize);

}  // namespace ptpclass
