// Data file format (see README.md): {"models": [{"name": ..., "properties":
// [{"code", "type", "value"?, "current"?, "factory"?, "getSet"?, "range"? |
// "enumeration"?, "variants"?: [{"when", overrides...}]}]}]}.
#include "model_catalog.h"

#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace varlisk {
namespace {

using nlohmann::json;

struct TypeInfo {
  const char* name;
  uint16_t code;
  uint32_t size;  // element size; 0 for the string
  bool isSigned;
};

constexpr TypeInfo kTypes[] = {
    {"INT8", 0x0001, 1, true},     {"UINT8", 0x0002, 1, false},
    {"INT16", 0x0003, 2, true},    {"UINT16", 0x0004, 2, false},
    {"INT32", 0x0005, 4, true},    {"UINT32", 0x0006, 4, false},
    {"INT64", 0x0007, 8, true},    {"UINT64", 0x0008, 8, false},
    {"AINT8", 0x4001, 1, true},    {"AUINT8", 0x4002, 1, false},
    {"AINT16", 0x4003, 2, true},   {"AUINT16", 0x4004, 2, false},
    {"AINT32", 0x4005, 4, true},   {"AUINT32", 0x4006, 4, false},
    {"AINT64", 0x4007, 8, true},   {"AUINT64", 0x4008, 8, false},
    {"STR", 0xFFFF, 0, false},
};

constexpr size_t kNarrowField = 260;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

const TypeInfo& LookUpType(const json& name) {
  if (!name.is_string()) Fail("\"type\" must be a type name such as \"UINT16\" or \"STR\"");
  for (const TypeInfo& type : kTypes) {
    if (name.get<std::string>() == type.name) return type;
  }
  Fail("unknown type \"" + name.get<std::string>() + "\"");
}

uint32_t ParseCode(const json& code, uint32_t limit) {
  uint64_t value = 0;
  if (code.is_number_unsigned()) {
    value = code.get<uint64_t>();
  } else if (code.is_string()) {
    const std::string text = code.get<std::string>();
    size_t used = 0;
    try {
      value = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used == 0 || used != text.size()) Fail("bad code \"" + text + "\"");
  } else {
    Fail("a code must be a number or a string such as \"0xD01E\"");
  }
  if (value > limit) Fail("code out of range");
  return static_cast<uint32_t>(value);
}

void PutLittleEndian(Bytes& out, uint64_t value, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutNumber(Bytes& out, const TypeInfo& type, const json& number) {
  if (!number.is_number_integer()) Fail(std::string("a ") + type.name + " value must be an integer");
  const unsigned bits = 8 * type.size;
  if (number.is_number_unsigned()) {
    const uint64_t v = number.get<uint64_t>();
    const uint64_t max = type.isSigned ? (uint64_t{1} << (bits - 1)) - 1
                                       : (bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1);
    if (v > max) Fail(std::string("value out of range for ") + type.name);
    PutLittleEndian(out, v, type.size);
    return;
  }
  const int64_t v = number.get<int64_t>();
  if (!type.isSigned && v < 0) Fail(std::string("negative value for ") + type.name);
  if (type.isSigned && bits < 64) {
    const int64_t min = -(int64_t{1} << (bits - 1)), max = (int64_t{1} << (bits - 1)) - 1;
    if (v < min || v > max) Fail(std::string("value out of range for ") + type.name);
  }
  PutLittleEndian(out, static_cast<uint64_t>(v), type.size);
}

std::string TextOf(const json& value) {
  if (!value.is_string()) Fail("a STR value must be a string");
  std::string text = value.get<std::string>();
  if (text.size() > kNarrowField - 1) Fail("string longer than 259 bytes");
  if (text.find('\0') != std::string::npos) Fail("string with an embedded NUL");
  return text;
}

// Native form: scalar bytes; u32 count + elements; count byte + string + NUL.
// Library layout differs only for strings: count byte + a 260-byte field.
void PutValue(Bytes& out, const TypeInfo& type, const json& value, bool libraryLayout) {
  if (type.size == 0) {
    const std::string text = TextOf(value);
    if (text.empty()) {
      out.push_back(0);
      return;
    }
    const size_t withNul = text.size() + 1;
    out.push_back(static_cast<uint8_t>(withNul > 255 ? 255 : withNul));
    const size_t field = libraryLayout ? kNarrowField : withNul;
    const size_t at = out.size();
    out.resize(at + field, 0);
    std::memcpy(out.data() + at, text.data(), text.size());
    return;
  }
  if ((type.code & 0x4000) != 0) {
    if (!value.is_array()) Fail(std::string("a ") + type.name + " value must be an array");
    PutLittleEndian(out, value.size(), 4);
    const TypeInfo element{type.name, static_cast<uint16_t>(type.code & ~0x4000), type.size,
                           type.isSigned};
    for (const json& item : value) PutNumber(out, element, item);
    return;
  }
  PutNumber(out, type, value);
}

// The fields of one answer, the base ones overridden by a variant's.
struct Fields {
  const json* value = nullptr;
  const json* current = nullptr;
  const json* factory = nullptr;
  const json* range = nullptr;
  const json* enumeration = nullptr;
  uint8_t getSet = 0;

  void Override(const json& object) {
    if (object.contains("value")) value = &object["value"];
    if (object.contains("current")) current = &object["current"];
    if (object.contains("factory")) factory = &object["factory"];
    if (object.contains("range")) {
      range = &object["range"];
      enumeration = nullptr;
    }
    if (object.contains("enumeration")) {
      enumeration = &object["enumeration"];
      range = nullptr;
    }
    if (object.contains("getSet")) {
      const json& flag = object["getSet"];
      if (!flag.is_number_unsigned() || flag.get<uint64_t>() > 1) Fail("\"getSet\" must be 0 or 1");
      getSet = static_cast<uint8_t>(flag.get<uint64_t>());
    }
  }
};

Answer Encode(uint16_t code, const TypeInfo& type, const Fields& fields) {
  Answer answer;
  if (fields.value != nullptr) {
    Bytes value;
    PutValue(value, type, *fields.value, false);
    answer.value = std::move(value);
  }
  if (fields.current != nullptr) {
    Bytes d;
    PutLittleEndian(d, code, 2);
    PutLittleEndian(d, type.code, 2);
    d.push_back(fields.getSet);
    PutValue(d, type, fields.factory != nullptr ? *fields.factory : *fields.current, true);
    PutValue(d, type, *fields.current, true);
    if (fields.range != nullptr) {
      const json& range = *fields.range;
      if (!range.is_object()) Fail("\"range\" must be an object with min, max and step");
      d.push_back(1);
      for (const char* key : {"min", "max", "step"}) {
        if (!range.contains(key)) Fail(std::string("\"range\" lacks \"") + key + "\"");
        PutValue(d, type, range[key], true);
      }
    } else if (fields.enumeration != nullptr) {
      const json& values = *fields.enumeration;
      if (!values.is_array() || values.size() > 0xFFFF) Fail("\"enumeration\" must be a list");
      d.push_back(2);
      PutLittleEndian(d, values.size(), 2);
      for (const json& v : values) PutValue(d, type, v, true);
    } else {
      d.push_back(0);
    }
    answer.descriptor = std::move(d);
  } else if (fields.range != nullptr || fields.enumeration != nullptr || fields.factory != nullptr) {
    Fail("a descriptor needs \"current\"");
  }
  return answer;
}

Property ParseProperty(const json& object, uint16_t* codeOut) {
  if (!object.is_object()) Fail("a property must be an object");
  if (!object.contains("code") || !object.contains("type")) Fail("a property needs \"code\" and \"type\"");
  const uint16_t code = static_cast<uint16_t>(ParseCode(object["code"], 0xFFFF));
  *codeOut = code;
  const TypeInfo& type = LookUpType(object["type"]);
  Fields base;
  base.Override(object);
  Property property;
  property.base = Encode(code, type, base);
  if (!property.base.value && !property.base.descriptor) Fail("neither \"value\" nor \"current\"");

  if (object.contains("variants")) {
    const json& variants = object["variants"];
    if (!variants.is_array()) Fail("\"variants\" must be a list");
    for (const json& variant : variants) {
      if (!variant.is_object() || !variant.contains("when")) Fail("a variant needs \"when\"");
      const uint32_t when = ParseCode(variant["when"], UINT32_MAX);
      if (when == 0) Fail("\"when\" 0 is the terminator of a dependency list; use the base");
      Fields fields = base;
      fields.Override(variant);
      Answer answer = Encode(code, type, fields);
      if (answer.value.has_value() != property.base.value.has_value() ||
          answer.descriptor.has_value() != property.base.descriptor.has_value()) {
        Fail("a variant must answer what the base answers");
      }
      // Value fills are told no size: every variant writes the size reported.
      if (answer.value && answer.value->size() != property.base.value->size()) {
        Fail("a variant's value must have the size of the base value");
      }
      if (!property.byDependency.emplace(when, std::move(answer)).second) Fail("duplicate \"when\"");
    }
  }
  auto largest = [&](const Answer& a) {
    if (a.descriptor && a.descriptor->size() > property.largestDescriptor) {
      property.largestDescriptor = static_cast<uint32_t>(a.descriptor->size());
    }
  };
  largest(property.base);
  for (const auto& entry : property.byDependency) largest(entry.second);
  return property;
}

}  // namespace

const Answer& Property::For(const uint32_t* dependencyValues) const {
  if (dependencyValues != nullptr && dependencyValues[0] != 0) {
    auto it = byDependency.find(dependencyValues[0]);
    if (it != byDependency.end()) return it->second;
  }
  return base;
}

bool Catalog::Parse(const std::string& text, Catalog* out, std::string* error) {
  std::string where;
  try {
    const json document = json::parse(text);
    if (!document.is_object() || !document.contains("models") || !document["models"].is_array()) {
      Fail("the file must be an object with a \"models\" list");
    }
    Catalog catalog;
    for (const json& entry : document["models"]) {
      if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()) {
        Fail("a model needs a \"name\"");
      }
      Model model;
      model.name = entry["name"].get<std::string>();
      where = "model \"" + model.name + "\": ";
      // The library is asked with a 32-byte model name field.
      if (model.name.empty() || model.name.size() > 31) Fail("name must have 1 to 31 bytes");
      for (const Model& known : catalog.models_) {
        if (known.name == model.name) Fail("listed twice");
      }
      if (entry.contains("properties")) {
        if (!entry["properties"].is_array()) Fail("\"properties\" must be a list");
        size_t index = 0;
        for (const json& object : entry["properties"]) {
          where = "model \"" + model.name + "\", property " + std::to_string(index++) + ": ";
          uint16_t code = 0;
          Property property = ParseProperty(object, &code);
          if (!model.properties.emplace(code, std::move(property)).second) Fail("code listed twice");
        }
      }
      catalog.models_.push_back(std::move(model));
    }
    *out = std::move(catalog);
    return true;
  } catch (const std::exception& e) {
    if (error != nullptr) *error = where + e.what();
    return false;
  }
}

const Property* Catalog::Find(const char* modelName, uint32_t code) const {
  if (modelName == nullptr) return nullptr;
  for (const Model& model : models_) {
    if (model.name != modelName) continue;
    auto it = model.properties.find(static_cast<uint16_t>(code & 0xFFFF));
    return it == model.properties.end() ? nullptr : &it->second;
  }
  return nullptr;
}

}  // namespace varlisk
