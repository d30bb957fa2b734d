// The camera-data library's data file: parsed, then asked as the library's
// three functions ask it. What the parser keeps must hold up the promises
// those functions rely on.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model_catalog.h"

namespace {

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "catalog broke its promise: %s\n", what);
  std::abort();
}

void CheckProperty(const varlisk::Property& p) {
  Require(p.base.descriptor || p.base.value, "a property that answers nothing");
  auto check = [&](const varlisk::Answer& a) {
    Require(a.descriptor.has_value() == p.base.descriptor.has_value(), "variant answers differently");
    Require(a.value.has_value() == p.base.value.has_value(), "variant answers differently");
    // A size query reports largestDescriptor, and the caller's buffer has that size.
    if (a.descriptor) Require(a.descriptor->size() <= p.largestDescriptor, "descriptor above the reported size");
    // Value fills are told no size at all.
    if (a.value) Require(a.value->size() == p.base.value->size(), "value of another size");
  };
  check(p.base);
  for (const auto& [when, answer] : p.byDependency) {
    check(answer);
    const uint32_t dependencies[] = {when, 0};
    Require(&p.For(dependencies) == &answer, "variant not found by its dependency value");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  varlisk::Catalog catalog;
  std::string error;
  if (!varlisk::Catalog::Parse(text, &catalog, &error)) {
    Require(catalog.models().empty(), "a refused file left models behind");
    return 0;
  }
  for (const varlisk::Model& model : catalog.models()) {
    Require(!model.name.empty() && model.name.size() < 32, "model name outside its field");
    for (const auto& [code, property] : model.properties) {
      Require(catalog.Find(model.name.c_str(), code) != nullptr, "listed property not found");
      CheckProperty(property);
    }
  }
  return 0;
}
