// The camera's device properties, each with its data type, access and form;
// values travel and are kept in their wire encoding.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "camera_settings.h"
#include "ptp_codes.h"

namespace virtualcam {

enum class Form : uint8_t { kNone = 0, kRange = 1, kEnumeration = 2 };

using WireValue = std::vector<uint8_t>;

struct Property {
  uint16_t code = 0;
  uint16_t dataType = 0;
  bool settable = false;
  WireValue factoryDefault;
  WireValue current;
  Form form = Form::kNone;
  uint64_t minimum = 0, maximum = 0, step = 0;  // range form, integer types
  std::vector<WireValue> allowed;               // enumeration form
  uint32_t fixedArrayLength = 0;                // arrays: required element count, 0 any
};

class PropertyTable {
 public:
  explicit PropertyTable(const CameraSettings& settings);

  std::vector<uint16_t> Codes() const;
  const Property* Find(uint16_t code) const;
  std::vector<uint8_t> Descriptor(uint16_t code) const;
  // Checks the value against the property's type, access and form; answers
  // with the PTP response code.
  uint16_t Set(uint16_t code, const WireValue& value);
  uint16_t Reset(uint16_t code);

  uint64_t Integer(uint16_t code) const;
  std::string Text(uint16_t code) const;

 private:
  void Add(Property p);
  std::map<uint16_t, Property> properties_;
};

// Wire encodings of single values.
WireValue EncodeInteger(uint16_t dataType, uint64_t value);
WireValue EncodeText(const std::string& utf8);
WireValue EncodeU32Array(const std::vector<uint32_t>& values);
// The size a value of that type takes at the start of data, or 0 when it
// does not fit; also validates strings and array counts.
size_t WireValueSize(uint16_t dataType, const uint8_t* data, size_t size);

// Function-map entries the camera reports: bit 31 present, entry 0 carries
// bit 30 when stopAtOnce is set, every eighth entry is absent.
std::vector<uint32_t> FunctionMapEntries(const CameraSettings& settings);

}  // namespace virtualcam
