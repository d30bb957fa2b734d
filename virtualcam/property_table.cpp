#include "property_table.h"

#include <algorithm>

#include "ptpcore/dataset_reader.h"
#include "ptpcore/dataset_writer.h"
#include "ptp_codes.h"

namespace virtualcam {
namespace {

size_t IntegerSize(uint16_t dataType) {
  switch (dataType) {
    case dt::kUint8: return 1;
    case dt::kUint16: return 2;
    case dt::kUint32: return 4;
    default: return 0;
  }
}

uint64_t DecodeInteger(const WireValue& v) {
  uint64_t out = 0;
  for (size_t i = v.size(); i-- > 0;) out = out << 8 | v[i];
  return out;
}

Property Scalar(uint16_t code, uint16_t type, bool settable, uint64_t value) {
  Property p;
  p.code = code;
  p.dataType = type;
  p.settable = settable;
  p.factoryDefault = p.current = EncodeInteger(type, value);
  return p;
}

Property Range(uint16_t code, uint16_t type, uint64_t value, uint64_t min, uint64_t max,
               uint64_t step) {
  Property p = Scalar(code, type, true, value);
  p.form = Form::kRange;
  p.minimum = min;
  p.maximum = max;
  p.step = step;
  return p;
}

Property Enumeration(uint16_t code, uint16_t type, uint64_t value,
                     std::initializer_list<uint64_t> values) {
  Property p = Scalar(code, type, true, value);
  p.form = Form::kEnumeration;
  for (uint64_t v : values) p.allowed.push_back(EncodeInteger(type, v));
  return p;
}

}  // namespace

CameraSettings Normalized(CameraSettings s) {
  s.maxReadSize = std::clamp(s.maxReadSize, kMinTransferSize, kMaxTransferSize);
  s.maxWriteSize = std::clamp(s.maxWriteSize, kMinTransferSize, kMaxTransferSize);
  s.functionMapCount = std::min(s.functionMapCount, kMaxFunctionMapCount);
  if (s.model.empty()) s.model = "Virtual Camera";
  // A PTP string holds at most 254 characters.
  if (s.serialNumber.empty()) s.serialNumber = "0001";
  if (s.serialNumber.size() > 64) s.serialNumber.resize(64);
  return s;
}

WireValue EncodeInteger(uint16_t dataType, uint64_t value) {
  WireValue v(IntegerSize(dataType));
  for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(value >> (8 * i));
  return v;
}

WireValue EncodeText(const std::string& utf8) {
  ptpcore::DatasetWriter w;
  w.String(utf8);
  return w.Take();
}

WireValue EncodeU32Array(const std::vector<uint32_t>& values) {
  ptpcore::DatasetWriter w(4 + values.size() * 4);
  w.U32Array(values);
  return w.Take();
}

size_t WireValueSize(uint16_t dataType, const uint8_t* data, size_t size) {
  if (size_t n = IntegerSize(dataType)) return n <= size ? n : 0;
  if (dataType == dt::kString) {
    if (size < 1) return 0;
    size_t n = 1 + size_t(data[0]) * 2;
    if (n > size) return 0;
    if (data[0] && (data[n - 2] | data[n - 1])) return 0;  // unterminated
    return n;
  }
  size_t element = dataType == dt::kAUint8 ? 1 : dataType == dt::kAUint32 ? 4 : 0;
  if (!element || size < 4) return 0;
  uint64_t count = uint64_t(data[0]) | uint64_t(data[1]) << 8 | uint64_t(data[2]) << 16 |
                   uint64_t(data[3]) << 24;
  if (count > (size - 4) / element) return 0;
  return 4 + size_t(count) * element;
}

std::vector<uint32_t> FunctionMapEntries(const CameraSettings& s) {
  std::vector<uint32_t> entries(s.functionMapCount);
  for (uint32_t i = 0; i < s.functionMapCount; ++i) {
    if (i % 8 == 7) continue;  // absent: bit 31 clear
    entries[i] = 0x80000000u | i;
  }
  if (!entries.empty()) {
    entries[0] = 0x80000000u | 1;
    if (s.stopAtOnce) entries[0] |= 0x40000000u;
  }
  return entries;
}

PropertyTable::PropertyTable(const CameraSettings& s) {
  Property battery = Range(prop::kBatteryLevel, dt::kUint8, 85, 0, 100, 1);
  battery.settable = false;
  Add(battery);

  Property imageSize;
  imageSize.code = prop::kImageSize;
  imageSize.dataType = dt::kString;
  imageSize.settable = true;
  imageSize.factoryDefault = imageSize.current = EncodeText("640x480");
  imageSize.form = Form::kEnumeration;
  for (const char* size : {"640x480", "1024x768", "1600x1200"})
    imageSize.allowed.push_back(EncodeText(size));
  Add(imageSize);

  Add(Enumeration(prop::kWhiteBalance, dt::kUint16, 2, {1, 2, 3, 4, 5, 6, 7}));
  Add(Enumeration(prop::kFNumber, dt::kUint16, 560, {280, 350, 400, 560, 800, 1100, 1600}));
  // 0.1 ms units: 1/10000 s to 30 s.
  Add(Range(prop::kExposureTime, dt::kUint32, 80, 1, 300000, 1));
  Add(Enumeration(prop::kExposureProgram, dt::kUint16, 2, {1, 2, 3, 4}));
  Add(Enumeration(prop::kExposureIndex, dt::kUint16, 100, {100, 200, 400, 800, 1600, 3200}));
  Add(Enumeration(prop::kReleaseMode, dt::kUint8, 1, {0, 1, 2, 3}));
  Add(Range(prop::kReleaseSetting, dt::kUint16, 3, 0, 10, 1));
  Add(Scalar(prop::kMaxReadSize, dt::kUint32, false, s.maxReadSize));
  Add(Scalar(prop::kMaxWriteSize, dt::kUint32, false, s.maxWriteSize));
  Add(Scalar(prop::kCapabilityWord, dt::kUint32, false, s.capabilityWord));

  Property model;
  model.code = prop::kModelString;
  model.dataType = dt::kString;
  model.factoryDefault = model.current = EncodeText(s.model);
  Add(model);

  Property functionMap;
  functionMap.code = prop::kFunctionMap;
  functionMap.dataType = dt::kAUint32;
  functionMap.factoryDefault = functionMap.current = EncodeU32Array(FunctionMapEntries(s));
  Add(functionMap);

  Property area;
  area.code = prop::kSettingsArea;
  area.dataType = dt::kAUint8;
  area.settable = true;
  area.fixedArrayLength = kSettingsAreaSize;
  ptpcore::DatasetWriter w;
  w.U32(kSettingsAreaSize);
  for (uint32_t i = 0; i < kSettingsAreaSize; ++i) w.U8(0);
  area.factoryDefault = area.current = w.Take();
  Add(area);
}

void PropertyTable::Add(Property p) { properties_[p.code] = std::move(p); }

std::vector<uint16_t> PropertyTable::Codes() const {
  std::vector<uint16_t> codes;
  for (const auto& entry : properties_) codes.push_back(entry.first);
  return codes;
}

const Property* PropertyTable::Find(uint16_t code) const {
  auto it = properties_.find(code);
  return it == properties_.end() ? nullptr : &it->second;
}

std::vector<uint8_t> PropertyTable::Descriptor(uint16_t code) const {
  const Property* p = Find(code);
  if (!p) return {};
  ptpcore::DatasetWriter w(1 << 16);
  w.U16(p->code);
  w.U16(p->dataType);
  w.U8(p->settable ? 1 : 0);
  w.Bytes(p->factoryDefault.data(), p->factoryDefault.size());
  w.Bytes(p->current.data(), p->current.size());
  w.U8(uint8_t(p->form));
  if (p->form == Form::kRange) {
    for (uint64_t v : {p->minimum, p->maximum, p->step}) {
      WireValue e = EncodeInteger(p->dataType, v);
      w.Bytes(e.data(), e.size());
    }
  } else if (p->form == Form::kEnumeration) {
    w.U16(uint16_t(p->allowed.size()));
    for (const WireValue& v : p->allowed) w.Bytes(v.data(), v.size());
  }
  return w.Take();
}

uint16_t PropertyTable::Set(uint16_t code, const WireValue& value) {
  auto it = properties_.find(code);
  if (it == properties_.end()) return rc::kDevicePropNotSupported;
  Property& p = it->second;
  if (!p.settable) return rc::kAccessDenied;
  size_t size = WireValueSize(p.dataType, value.data(), value.size());
  if (size == 0 || size != value.size()) return rc::kInvalidDevicePropFormat;
  if (p.fixedArrayLength && size != 4 + size_t(p.fixedArrayLength)) {
    return rc::kInvalidDevicePropValue;
  }
  if (p.form == Form::kRange) {
    uint64_t v = DecodeInteger(value);
    if (v < p.minimum || v > p.maximum || (p.step && (v - p.minimum) % p.step)) {
      return rc::kInvalidDevicePropValue;
    }
  } else if (p.form == Form::kEnumeration) {
    if (std::find(p.allowed.begin(), p.allowed.end(), value) == p.allowed.end()) {
      return rc::kInvalidDevicePropValue;
    }
  }
  p.current = value;
  return rc::kOK;
}

uint16_t PropertyTable::Reset(uint16_t code) {
  auto it = properties_.find(code);
  if (it == properties_.end()) return rc::kDevicePropNotSupported;
  if (!it->second.settable) return rc::kAccessDenied;
  it->second.current = it->second.factoryDefault;
  return rc::kOK;
}

uint64_t PropertyTable::Integer(uint16_t code) const {
  const Property* p = Find(code);
  return p && IntegerSize(p->dataType) ? DecodeInteger(p->current) : 0;
}

std::string PropertyTable::Text(uint16_t code) const {
  const Property* p = Find(code);
  if (!p || p->dataType != dt::kString) return {};
  ptpcore::DatasetReader r(p->current.data(), p->current.size());
  return r.String();
}

}  // namespace virtualcam
