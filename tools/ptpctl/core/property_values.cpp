/*
 * Reads a camera property's descriptor into typed values, checks and suggests values against it,
 * and encodes a value as bytes. The 16-bit data type code steers everything: it decides which
 * member of PropValue holds the data (text, elements, wide or integer) and how that member is
 * compared and written. ReadDescriptor builds a PropDescriptor from callback items through Decode,
 * and Allowed and NearestAllowed then work on that descriptor alone.
 */
#include "core/property_values.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "core/callback_adapter.h"
#include "text/ptp_names.h"
#include "core/tool_error.h"

namespace ptpctl {
namespace {

constexpr uint32_t kDescriptorTag = 0x1014;

// Flipping the sign bit and subtracting it spreads the sign upwards: the one-byte 0xFF becomes
// 0x7F, less 0x80 is -1, while 0x05 becomes 0x85, less 0x80 is 5. Sizes 0 and 8 return early, as
// there is nothing to extend and a size of 0 would make the shift count invalid.
int64_t SignExtend(uint64_t v, uint32_t size, bool isSigned) {
  if (!isSigned || size == 0 || size >= 8) return int64_t(v);
  const uint64_t sign = uint64_t(1) << (size * 8 - 1);
  return int64_t((v ^ sign) - sign);
}

PropValue Decode(const ItemView& item, uint16_t dataType) {
  PropValue v;
  v.dataType = dataType;
  if (IsStringType(dataType)) {
    if (item.elementSize == ptpclass::kNarrowFieldSize) v.text = item.Text();
    return v;
  }
  const bool isSigned = IsSignedType(dataType);
  if (IsArrayType(dataType)) {
    for (uint32_t i = 0; i < item.count; ++i) {
      v.elements.push_back(SignExtend(item.Unsigned(i), item.elementSize, isSigned));
    }
    return v;
  }
  // Values wider than 8 bytes do not fit the integer member, so their raw bytes are kept in the
  // order they came.
  if (item.elementSize > 8) {
    v.wide.assign(item.values, item.values + item.elementSize);
    return v;
  }
  if (item.count >= 1) v.integer = SignExtend(item.Unsigned(0), item.elementSize, isSigned);
  return v;
}

}  // namespace

bool IsStringType(uint16_t dataType) { return dataType == 0xFFFF; }
// The string code 0xFFFF also has the array bit 0x4000 set, so it has to be ruled out first.
bool IsArrayType(uint16_t dataType) { return dataType != 0xFFFF && (dataType & 0x4000); }
bool IsSignedType(uint16_t dataType) {
  // The mask drops the array bit, so an array is judged by its elements: 0x4003 gives 3, a signed
  // 16-bit type. Among codes 1 to 10 the odd ones are signed.
  const uint16_t base = dataType & 0xBFFF;
  return base >= 1 && base <= 0x000A && (base % 2) == 1;
}

// Zero stands for strings and unknown codes; NearestAllowed relies on it to turn those types away.
// For an array this is the size of one element.
uint32_t ElementSize(uint16_t dataType) {
  if (IsStringType(dataType)) return 0;
  switch (dataType & 0xBFFF) {
    case 1: case 2: return 1;
    case 3: case 4: return 2;
    case 5: case 6: return 4;
    case 7: case 8: return 8;
    case 9: case 10: return 16;
    default: return 0;
  }
}

std::string DataTypeName(uint16_t dataType) {
  if (IsStringType(dataType)) return "string";
  static const char* const kNames[] = {"", "int8", "uint8", "int16", "uint16", "int32", "uint32",
                                       "int64", "uint64", "int128", "uint128"};
  const uint16_t base = dataType & 0xBFFF;
  // Unknown codes are shown in hex, which also keeps the index within kNames.
  if (base == 0 || base > 10) return Hex16(dataType);
  return std::string(IsArrayType(dataType) ? "array of " : "") + kNames[base];
}

bool PropValue::operator==(const PropValue& other) const {
  return dataType == other.dataType && integer == other.integer && text == other.text &&
         elements == other.elements && wide == other.wide;
}

PropDescriptor ReadDescriptor(Session& session, uint16_t code) {
  PropDescriptor d;
  d.code = code;
  CallbackAdapter callbacks;
  callbacks.onItem = [&](const uint8_t* data, uint32_t size) -> int32_t {
    ItemView item;
    // The upper half of the tag marks a descriptor item and the lower half selects the field.
    // Items of other kinds are passed over.
    if (!ItemView::Parse(data, size, &item) || (item.tag >> 16) != kDescriptorTag) return 0;
    switch (item.tag & 0xFFFF) {
      case 0x0000: d.code = uint16_t(item.Unsigned(0)); break;
      // The type has to arrive before any value item, because Decode interprets the values by the
      // d.dataType known at that moment.
      case 0x0001: d.dataType = uint16_t(item.Unsigned(0)); break;
      case 0x0002: d.settable = item.Unsigned(0) != 0; break;
      case 0x0003: d.factoryDefault = Decode(item, d.dataType); break;
      case 0x0004: d.current = Decode(item, d.dataType); break;
      case 0x0005: d.form = uint8_t(item.Unsigned(0)); break;
      case 0x0006: d.minimum = Decode(item, d.dataType); break;
      case 0x0007: d.maximum = Decode(item, d.dataType); break;
      case 0x0008: d.step = Decode(item, d.dataType); break;
      case 0x0107:
        // A camera claiming millions of values is not believed past a bound.
        if (d.allowed.size() < 65536) d.allowed.push_back(Decode(item, d.dataType));
        break;
      default: break;
    }
    return 0;
  };
  const int32_t r = session.library()->GetDevicePropDesc(session.device(), code, callbacks.Record(), 0);
  callbacks.Rethrow();
  CheckResult(r, "reading property " + Hex16(code));
  return d;
}

std::vector<uint8_t> EncodeNative(const PropValue& value) {
  std::vector<uint8_t> out;
  // The leading count includes the closing NUL: "Hi" becomes 3, 'H', 'i', 0. An empty string is
  // the single byte 0, with no terminator.
  if (IsStringType(value.dataType)) {
    if (value.text.empty()) return {0};
    out.push_back(uint8_t(value.text.size() + 1));
    out.insert(out.end(), value.text.begin(), value.text.end());
    out.push_back(0);
    return out;
  }
  const uint32_t size = ElementSize(value.dataType);
  auto put = [&](uint64_t v, uint32_t n) {
    // Bytes go out lowest first, so 0x1234 in two bytes is 34 12. Past the eighth byte zeros are
    // written, because shifting a 64-bit value by 64 or more is undefined.
    for (uint32_t i = 0; i < n; ++i) out.push_back(uint8_t(i < 8 ? v >> (8 * i) : 0));
  };
  if (IsArrayType(value.dataType)) {
    // An array starts with a four-byte element count: the 16-bit elements 1 and 2 give 02 00 00 00
    // 01 00 02 00.
    put(value.elements.size(), 4);
    for (int64_t e : value.elements) put(uint64_t(e), size);
    return out;
  }
  if (size > 8 && value.wide.size() == size) return value.wide;
  put(uint64_t(value.integer), size);
  return out;
}

bool Allowed(const PropDescriptor& d, const PropValue& value) {
  // Equality covers the data type as well, so the value must carry the descriptor's type to match.
  // An enumeration with no listed values restricts nothing.
  if (d.form == 2 && !d.allowed.empty()) {
    for (const PropValue& a : d.allowed)
      if (a == value) return true;
    return false;
  }
  if (d.form == 1 && !IsStringType(d.dataType) && !IsArrayType(d.dataType) && value.wide.empty()) {
    const bool isSigned = IsSignedType(d.dataType);
    // Unsigned 64-bit values with the top bit set are stored as negative int64_t, so they are
    // compared as unsigned to keep their order.
    auto less = [&](int64_t a, int64_t b) { return isSigned ? a < b : uint64_t(a) < uint64_t(b); };
    if (less(value.integer, d.minimum.integer) || less(d.maximum.integer, value.integer)) return false;
    if (d.step.integer != 0) {
      // The distance from the minimum must be a multiple of the step. With minimum 100 and step
      // 50, 250 passes (150 % 50 is 0) and 225 fails (125 % 50 is 25). Unsigned subtraction cannot
      // overflow, even from a negative minimum.
      const uint64_t offset = uint64_t(value.integer) - uint64_t(d.minimum.integer);
      if (offset % uint64_t(d.step.integer) != 0) return false;
    }
  }
  return true;
}

// Returns at most two values, the closest at or below the wanted number and then the closest at or
// above it. From 100, 200 and 400 a wanted 250 gives 200 and 400, and a wanted 50 gives only 100.
// Types without a plain integer of up to 8 bytes give an empty list.
std::vector<PropValue> NearestAllowed(const PropDescriptor& d, double wanted) {
  if (IsStringType(d.dataType) || IsArrayType(d.dataType) || ElementSize(d.dataType) == 0 ||
      ElementSize(d.dataType) > 8) {
    return {};
  }
  const bool isSigned = IsSignedType(d.dataType);
  auto number = [&](int64_t v) { return isSigned ? double(v) : double(uint64_t(v)); };
  std::optional<int64_t> below, above;
  auto consider = [&](int64_t v) {
    if (number(v) <= wanted && (!below || number(v) > number(*below))) below = v;
    if (number(v) >= wanted && (!above || number(v) < number(*above))) above = v;
  };
  if (d.form == 2) {
    for (const PropValue& a : d.allowed) consider(a.integer);
  } else if (d.form == 1) {
    const double low = number(d.minimum.integer), high = number(d.maximum.integer);
    // A step of zero or less is replaced by 1, so the division below stays valid.
    const double step = d.step.integer > 0 ? number(d.step.integer) : 1;
    if (wanted <= low) {
      consider(d.minimum.integer);
    } else if (wanted >= high) {
      consider(d.maximum.integer);
    } else {
      // Rounds down to the step grid, which starts at the minimum: with 100 to 1000 in steps of
      // 50, 225 gives 200 and then 250. The upper neighbour is dropped when it would pass the
      // maximum.
      const double under = low + std::floor((wanted - low) / step) * step;
      consider(int64_t(under));
      if (under + step <= high) consider(int64_t(under + step));
    }
  } else {
    consider(int64_t(std::floor(wanted)));
    consider(int64_t(std::ceil(wanted)));
  }
  std::vector<PropValue> out;
  for (const std::optional<int64_t>& v : {below, above}) {
    // An exact hit is both below and above, and is returned once.
    if (!v || (!out.empty() && out.back().integer == *v)) continue;
    PropValue p;
    p.dataType = d.dataType;
    p.integer = *v;
    out.push_back(p);
  }
  return out;
}

}  // namespace ptpctl
