#include "text/property_names.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "text/ptp_names.h"
#include "core/tool_error.h"

namespace ptpctl {
namespace {

enum class Style { kPlain, kEnumerated, kFNumber, kExposureTime, kFocalLength, kBias, kPercent, kMillimetres };

struct ValueName {
  int64_t value;
  const char* name;
};

constexpr ValueName kWhiteBalance[] = {{1, "manual"}, {2, "automatic"}, {3, "one-push-automatic"},
                                       {4, "daylight"}, {5, "fluorescent"}, {6, "tungsten"},
                                       {7, "flash"}};
constexpr ValueName kFocusMode[] = {{1, "manual"}, {2, "automatic"}, {3, "automatic-macro"}};
constexpr ValueName kMetering[] = {{1, "average"}, {2, "center-weighted"}, {3, "multi-spot"},
                                   {4, "center-spot"}};
constexpr ValueName kFlashMode[] = {{1, "auto"}, {2, "off"}, {3, "fill"}, {4, "red-eye-auto"},
                                    {5, "red-eye-fill"}, {6, "external-sync"}};
constexpr ValueName kExposureProgram[] = {{1, "manual"}, {2, "automatic"}, {3, "aperture-priority"},
                                          {4, "shutter-priority"}, {5, "program-creative"},
                                          {6, "program-action"}, {7, "portrait"}};
constexpr ValueName kStillCapture[] = {{1, "normal"}, {2, "burst"}, {3, "timelapse"}};
constexpr ValueName kEffect[] = {{1, "standard"}, {2, "black-and-white"}, {3, "sepia"}};
constexpr ValueName kFunctionalMode[] = {{0, "standard"}, {1, "sleep"}};
constexpr ValueName kFocusMetering[] = {{1, "center-spot"}, {2, "multi-spot"}};

struct PropertyEntry {
  uint16_t code;
  const char* name;
  Style style;
  const ValueName* values;
  size_t valueCount;
};

template <size_t N>
constexpr PropertyEntry Enumerated(uint16_t code, const char* name, const ValueName (&values)[N]) {
  return {code, name, Style::kEnumerated, values, N};
}
constexpr PropertyEntry Plain(uint16_t code, const char* name, Style style = Style::kPlain) {
  return {code, name, style, nullptr, 0};
}

constexpr PropertyEntry kProperties[] = {
    Plain(0x5001, "batterylevel", Style::kPercent),
    Enumerated(0x5002, "functionalmode", kFunctionalMode),
    Plain(0x5003, "imagesize"),
    Plain(0x5004, "compressionsetting"),
    Enumerated(0x5005, "whitebalance", kWhiteBalance),
    Plain(0x5006, "rgbgain"),
    Plain(0x5007, "fnumber", Style::kFNumber),
    Plain(0x5008, "focallength", Style::kFocalLength),
    Plain(0x5009, "focusdistance", Style::kMillimetres),
    Enumerated(0x500A, "focusmode", kFocusMode),
    Enumerated(0x500B, "exposuremeteringmode", kMetering),
    Enumerated(0x500C, "flashmode", kFlashMode),
    Plain(0x500D, "exposuretime", Style::kExposureTime),
    Enumerated(0x500E, "exposureprogrammode", kExposureProgram),
    Plain(0x500F, "exposureindex"),
    Plain(0x5010, "exposurebiascompensation", Style::kBias),
    Plain(0x5011, "datetime"),
    Plain(0x5012, "capturedelay"),
    Enumerated(0x5013, "stillcapturemode", kStillCapture),
    Plain(0x5014, "contrast"),
    Plain(0x5015, "sharpness"),
    Plain(0x5016, "digitalzoom"),
    Enumerated(0x5017, "effectmode", kEffect),
    Plain(0x5018, "burstnumber"),
    Plain(0x5019, "burstinterval"),
    Plain(0x501A, "timelapsenumber"),
    Plain(0x501B, "timelapseinterval"),
    Enumerated(0x501C, "focusmeteringmode", kFocusMetering),
    Plain(0x501D, "uploadurl"),
    Plain(0x501E, "artist"),
    Plain(0x501F, "copyrightinfo"),
};

// Short names people type for a few of them.
constexpr struct {
  const char* alias;
  uint16_t code;
} kAliases[] = {{"iso", 0x500F},     {"aperture", 0x5007}, {"shutterspeed", 0x500D},
                {"battery", 0x5001}, {"wb", 0x5005},       {"exposureprogram", 0x500E},
                {"exposurebias", 0x5010}};

std::string Canonical(const std::string& text) {
  std::string out;
  for (unsigned char c : text)
    if (c != '-' && c != '_' && c != ' ') out += char(std::tolower(c));
  return out;
}

const PropertyEntry* Entry(uint16_t code) {
  for (const PropertyEntry& e : kProperties)
    if (e.code == code) return &e;
  return nullptr;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

[[noreturn]] void BadValue(uint16_t code, const std::string& text, const std::string& why) {
  throw ToolError(kExitUsage, "\"" + text + "\" is not a value for " + PropertyName(code) + ": " + why);
}

bool ParseDouble(std::string text, double* out) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (*end || errno || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool ParseInteger(const std::string& text, bool isSigned, int64_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  if (isSigned) {
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (*end || errno) return false;
    *out = v;
  } else {
    if (text[0] == '-') return false;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (*end || errno) return false;
    *out = int64_t(v);
  }
  return true;
}

bool Fits(int64_t v, uint16_t dataType) {
  const uint32_t size = ElementSize(dataType);
  if (size == 0 || size >= 8) return true;
  const unsigned bits = size * 8;
  if (IsSignedType(dataType)) {
    const int64_t limit = int64_t(1) << (bits - 1);
    return v >= -limit && v < limit;
  }
  return v >= 0 && uint64_t(v) < (uint64_t(1) << bits);
}

std::string Trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(0, 1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

}  // namespace

std::string PropertyName(uint16_t code) {
  const PropertyEntry* e = Entry(code);
  return e ? e->name : Hex16(code);
}

bool ParsePropertyName(const std::string& text, uint16_t* code) {
  const std::string wanted = Canonical(text);
  for (const PropertyEntry& e : kProperties) {
    if (wanted == e.name) {
      *code = e.code;
      return true;
    }
  }
  for (const auto& a : kAliases) {
    if (wanted == a.alias) {
      *code = a.code;
      return true;
    }
  }
  int64_t v = 0;
  if (ParseInteger(text, false, &v) && v > 0 && v <= 0xFFFF) {
    *code = uint16_t(v);
    return true;
  }
  return false;
}

std::vector<std::string> KnownPropertyNames() {
  std::vector<std::string> names;
  for (const PropertyEntry& e : kProperties) names.push_back(e.name);
  return names;
}

std::vector<std::string> ValueNames(uint16_t code) {
  std::vector<std::string> names;
  if (const PropertyEntry* e = Entry(code))
    for (size_t i = 0; i < e->valueCount; ++i) names.push_back(e->values[i].name);
  return names;
}

std::string FormatRawValue(const sdk::PropertyValue& value) {
  if (IsStringType(value.dataType)) return "\"" + value.text + "\"";
  if (IsArrayType(value.dataType)) {
    std::string out = "[";
    const size_t shown = std::min<size_t>(value.elements.size(), 16);
    for (size_t i = 0; i < shown; ++i) {
      if (i) out += ", ";
      out += IsSignedType(value.dataType) ? std::to_string(value.elements[i])
                                          : std::to_string(uint64_t(value.elements[i]));
    }
    if (shown < value.elements.size()) {
      out += ", ... (" + std::to_string(value.elements.size()) + " values)";
    }
    return out + "]";
  }
  if (!value.wide.empty()) {
    std::string out = "0x";
    char byte[4];
    for (size_t i = value.wide.size(); i-- > 0;) {
      std::snprintf(byte, sizeof byte, "%02X", value.wide[i]);
      out += byte;
    }
    return out;
  }
  return IsSignedType(value.dataType) ? std::to_string(value.integer)
                                      : std::to_string(uint64_t(value.integer));
}

std::string FormatValue(uint16_t code, const sdk::PropertyValue& value) {
  const PropertyEntry* e = Entry(code);
  if (!e || IsStringType(value.dataType) || IsArrayType(value.dataType) || !value.wide.empty()) {
    return FormatRawValue(value);
  }
  const int64_t v = value.integer;
  switch (e->style) {
    case Style::kEnumerated:
      for (size_t i = 0; i < e->valueCount; ++i)
        if (e->values[i].value == v) return e->values[i].name;
      return FormatRawValue(value);
    case Style::kFNumber: return "f/" + Number(double(v) / 100);
    case Style::kFocalLength: return Number(double(v) / 100) + " mm";
    case Style::kMillimetres: return std::to_string(v) + " mm";
    case Style::kPercent: return std::to_string(v) + "%";
    case Style::kBias: return (v > 0 ? "+" : "") + Number(double(v) / 1000) + " EV";
    case Style::kExposureTime:
      // Tenths of a millisecond: 1/125 s is 80.
      if (v > 0 && v < 10000 && 10000 % v == 0) return "1/" + std::to_string(10000 / v) + " s";
      if (v > 0 && v < 10000) return "1/" + Number(std::round(100000.0 / double(v)) / 10) + " s";
      return Number(double(v) / 10000) + " s";
    case Style::kPlain: break;
  }
  return FormatRawValue(value);
}

namespace {

// A comma-separated list of numbers, each of which fits the element type.
std::vector<int64_t> ParseNumberList(uint16_t code, uint16_t dataType, const std::string& input,
                                     const std::string& text) {
  std::vector<int64_t> elements;
  size_t at = 0;
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    const std::string part = Trim(text.substr(at, comma - at));
    if (!part.empty()) {
      int64_t v = 0;
      if (!ParseInteger(part, IsSignedType(dataType), &v) || !Fits(v, dataType)) {
        BadValue(code, input, "not a list of numbers");
      }
      elements.push_back(v);
    }
    at = comma + 1;
  }
  return elements;
}

// A value written the way the property shows it ("f/5.6", "1/125 s", "+0.3 EV", a name).
// Names give *v; units give *wanted, in the camera's units before rounding.
bool ParseStyledValue(const PropertyEntry& e, std::string t, bool isSigned, int64_t* v,
                      std::optional<double>* wanted) {
  double d = 0;
  switch (e.style) {
    case Style::kEnumerated:
      for (size_t i = 0; i < e.valueCount; ++i) {
        if (Canonical(t) == Canonical(e.values[i].name)) {
          *v = e.values[i].value;
          return true;
        }
      }
      return false;
    case Style::kFNumber:
      if (t.size() > 2 && (t[0] == 'f' || t[0] == 'F') && t[1] == '/') t = t.substr(2);
      else if (t.size() > 1 && (t[0] == 'f' || t[0] == 'F')) t = t.substr(1);
      if (!ParseDouble(t, &d) || d <= 0) return false;
      *wanted = d * 100;
      return true;
    case Style::kFocalLength:
    case Style::kMillimetres:
      if (t.size() > 2 && t.substr(t.size() - 2) == "mm") t = Trim(t.substr(0, t.size() - 2));
      if (!ParseDouble(t, &d) || d < 0) return false;
      *wanted = e.style == Style::kFocalLength ? d * 100 : d;
      return true;
    case Style::kPercent:
      if (!t.empty() && t.back() == '%') t.pop_back();
      return ParseInteger(t, isSigned, v);
    case Style::kBias:
      if (t.size() > 2 && Canonical(t.substr(t.size() - 2)) == "ev") t = Trim(t.substr(0, t.size() - 2));
      if (!ParseDouble(t, &d)) return false;
      *wanted = d * 1000;
      return true;
    case Style::kExposureTime: {
      if (!t.empty() && (t.back() == 's' || t.back() == 'S')) t = Trim(t.substr(0, t.size() - 1));
      const size_t slash = t.find('/');
      if (slash == std::string::npos) {
        if (!ParseDouble(t, &d) || d <= 0) return false;
        *wanted = d * 10000;
        return true;
      }
      double numerator = 0, denominator = 0;
      if (!ParseDouble(t.substr(0, slash), &numerator) || !ParseDouble(t.substr(slash + 1), &denominator) ||
          numerator <= 0 || denominator <= 0) {
        return false;
      }
      *wanted = numerator / denominator * 10000;
      return true;
    }
    case Style::kPlain: break;
  }
  return false;
}

[[noreturn]] void NotANumber(uint16_t code, const std::string& input) {
  std::string why = "expected a number";
  const std::vector<std::string> names = ValueNames(code);
  if (!names.empty()) {
    why = "expected one of";
    for (const std::string& n : names) why += " " + n;
    why += ", or a number";
  }
  BadValue(code, input, why);
}

}  // namespace

sdk::PropertyValue ParseValue(uint16_t code, uint16_t dataType, const std::string& input, bool raw, double* exact) {
  std::string text = input;
  if (text.rfind("raw:", 0) == 0) {
    raw = true;
    text = text.substr(4);
  }
  sdk::PropertyValue value;
  value.dataType = dataType;
  if (IsStringType(dataType)) {
    if (text.size() >= ptpclass::kNarrowFieldSize - 1) BadValue(code, input, "longer than 258 bytes");
    value.text = text;
    return value;
  }
  if (IsArrayType(dataType)) {
    value.elements = ParseNumberList(code, dataType, input, text);
    return value;
  }
  if (ElementSize(dataType) == 0 || ElementSize(dataType) > 8) {
    BadValue(code, input, "ptpctl cannot set values of type " + DataTypeName(dataType));
  }
  const bool isSigned = IsSignedType(dataType);
  int64_t v = 0;
  const PropertyEntry* e = raw ? nullptr : Entry(code);
  // A readable value in the camera's units before rounding: 1/8000 s is 1.25.
  std::optional<double> wanted;
  const bool parsed = e != nullptr && ParseStyledValue(*e, Trim(text), isSigned, &v, &wanted);
  if (!parsed && !ParseInteger(Trim(text), isSigned, &v)) NotANumber(code, input);
  if (wanted) {
    if (!std::isfinite(*wanted) || std::fabs(*wanted) > 9.2e18) {
      BadValue(code, input, "out of range for " + DataTypeName(dataType));
    }
    v = std::llround(*wanted);
  }
  if (!Fits(v, dataType)) BadValue(code, input, "out of range for " + DataTypeName(dataType));
  value.integer = v;
  if (exact) *exact = wanted ? *wanted : double(v);
  return value;
}

std::string DataTypeName(uint16_t dataType) {
  if (IsStringType(dataType)) return "string";
  static const char* const kNames[] = {"", "int8", "uint8", "int16", "uint16", "int32", "uint32",
                                       "int64", "uint64", "int128", "uint128"};
  const uint16_t base = dataType & 0xBFFF;
  if (base == 0 || base > 10) return Hex16(dataType);
  return std::string(IsArrayType(dataType) ? "array of " : "") + kNames[base];
}

}  // namespace ptpctl
