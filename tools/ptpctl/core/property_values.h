// Device property descriptors and values as ptpctl handles them: decoded
// from the library's descriptor records, and encoded into the native form
// that SetDevicePropValue takes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/session.h"

namespace ptpctl {

bool IsStringType(uint16_t dataType);
bool IsArrayType(uint16_t dataType);
bool IsSignedType(uint16_t dataType);
// Bytes of one element of an integer or array type; 0 for strings and unknown types.
uint32_t ElementSize(uint16_t dataType);
std::string DataTypeName(uint16_t dataType);

struct PropValue {
  uint16_t dataType = 0;
  int64_t integer = 0;            // scalars, sign-extended for signed types
  std::string text;               // strings
  std::vector<int64_t> elements;  // arrays
  std::vector<uint8_t> wide;      // 128-bit scalars: their 16 bytes

  bool operator==(const PropValue& other) const;
};

struct PropDescriptor {
  uint16_t code = 0;
  uint16_t dataType = 0;
  bool settable = false;
  PropValue factoryDefault, current;
  uint8_t form = 0;  // 0 none, 1 range, 2 enumeration
  PropValue minimum, maximum, step;
  std::vector<PropValue> allowed;
};

// Throws a ToolError when the library or the camera fails.
PropDescriptor ReadDescriptor(Session& session, uint16_t code);
// The native form: scalar bytes, u32 count + elements, or count byte + string + NUL.
std::vector<uint8_t> EncodeNative(const PropValue& value);
// Whether the value fits the descriptor's range or enumeration.
bool Allowed(const PropDescriptor& descriptor, const PropValue& value);
// For an integer property, the allowed values next to a wanted number (in
// the camera's units, maybe between two integers): the largest below it and
// the smallest above it, one value when it lies outside them all, none when
// the property is not an integer.
std::vector<PropValue> NearestAllowed(const PropDescriptor& descriptor, double wanted);

}  // namespace ptpctl
