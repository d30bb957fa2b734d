#include "codec/data_types.h"

#include <cstring>

#include "ptpclass/records.h"

namespace ptpclass {

// Type code, bytes of the count in front of the values, bytes of one value.
// A string's element size of 1 is never used: strings are converted whole.
const DataTypeSize DataTypeSizes[] = {
    {0x0001, 0, 1},   // INT8
    {0x0002, 0, 1},   // UINT8
    {0x0003, 0, 2},   // INT16
    {0x0004, 0, 2},   // UINT16
    {0x0005, 0, 4},   // INT32
    {0x0006, 0, 4},   // UINT32
    {0x0007, 0, 8},   // INT64
    {0x0008, 0, 8},   // UINT64
    {0x0009, 0, 16},  // INT128
    {0x000A, 0, 16},  // UINT128
    {0x4001, 4, 1},   // AINT8
    {0x4002, 4, 1},   // AUINT8
    {0x4003, 4, 2},   // AINT16
    {0x4004, 4, 2},   // AUINT16
    {0x4005, 4, 4},   // AINT32
    {0x4006, 4, 4},   // AUINT32
    {0x4007, 4, 8},   // AINT64
    {0x4008, 4, 8},   // AUINT64
    {0x4009, 4, 16},  // AINT128
    {0x400A, 4, 16},  // AUINT128
    {0xFFFF, 1, 1},   // STR
    {0x0000, 0, 0},   // end of table
};

int32_t LookUpDataType(uint32_t dataType, uint32_t* prefixSize, uint32_t* elementSize) {
  const uint16_t code = static_cast<uint16_t>(dataType & 0xFFFF);
  for (const DataTypeSize* row = DataTypeSizes; row->typeCode != 0; ++row) {
    if (row->typeCode != code) continue;
    if (prefixSize != nullptr) *prefixSize = row->prefixSize;
    if (elementSize != nullptr) *elementSize = row->elementSize;
    return kOk;
  }
  return kBadArgument;
}

uint32_t CopyWholeElements(void* destination, const void* source, uint32_t length,
                           uint32_t elementSize) {
  if (elementSize == 0 || destination == nullptr || source == nullptr) return 0;
  const uint32_t whole = length - length % elementSize;
  std::memcpy(destination, source, whole);
  return whole;
}

}  // namespace ptpclass
