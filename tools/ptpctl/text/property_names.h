// Readable names of device properties and of their values, both ways:
// "whitebalance" <-> 0x5005, "daylight" <-> 4, "5.6" <-> 560.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/tool_error.h"

namespace ptpctl {

// Facts of a PTP data type, as the wrapper's property values know them.
inline sdk::PropertyValue OfType(uint16_t dataType) { return sdk::PropertyValue::Integer(dataType, 0); }
inline bool IsStringType(uint16_t dataType) { return OfType(dataType).isString(); }
inline bool IsArrayType(uint16_t dataType) { return OfType(dataType).isArray(); }
// Bytes of one element of an integer or array type; 0 for strings and unknown types.
inline uint32_t ElementSize(uint16_t dataType) { return OfType(dataType).elementSize(); }
inline bool IsSignedType(uint16_t dataType) {
  return !IsStringType(dataType) && ElementSize(dataType) != 0 && OfType(dataType).isSigned();
}
// "uint16", "array of int8", "string"; an unknown type reads as "0x000B".
std::string DataTypeName(uint16_t dataType);

// "whitebalance"; a code without a name reads as "0xD00C".
std::string PropertyName(uint16_t code);
// A name (any case, '-', '_' and spaces ignored), or a code as "0x5005" or "20485".
// False when it is neither.
bool ParsePropertyName(const std::string& text, uint16_t* code);
std::vector<std::string> KnownPropertyNames();

// The value in words: "daylight", "f/5.6", "1/125 s", "85%".
std::string FormatValue(uint16_t code, const sdk::PropertyValue& value);
// The value exactly as the camera holds it: "4", "560", "\"640x480\"", "[1, 2]".
std::string FormatRawValue(const sdk::PropertyValue& value);
// A value from words (as FormatValue writes them) or, with raw or a "raw:"
// prefix, as the camera's own number, string or comma-separated array.
// Throws a ToolError (usage) when the text is neither. exact, when given,
// receives a number's value in the camera's units before it was rounded to
// an integer (1/8000 s: 1.25 tenths of a millisecond).
sdk::PropertyValue ParseValue(uint16_t code, uint16_t dataType, const std::string& text, bool raw,
                     double* exact = nullptr);
// Readable names of the values of an enumerated property, for help texts.
std::vector<std::string> ValueNames(uint16_t code);

}  // namespace ptpctl
