// The three functions of the camera-data library. The model tables come from
// Varlisk.json beside the library's own file, read once on first use.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/files.h"
#include "host/module_path.h"
#include "model_catalog.h"
#include "ptpclass/abi.h"

#if defined(_WIN32)
#define VARLISK_EXPORT extern "C"  // the module definition names the exports
#else
#define VARLISK_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace varlisk {
namespace {

// Results of the three functions.
constexpr int32_t kKnown = 0;
constexpr int32_t kUnknown = 1;       // no such model, property or answer
constexpr int32_t kBadCall = 96;      // a NULL size or callback
constexpr int32_t kTooSmall = 100;    // a descriptor buffer smaller than the descriptor

constexpr const char* kDataFileName = "Varlisk.json";

std::string OwnDirectory() {
  const std::string path = host::ModulePathOf(reinterpret_cast<const void*>(&OwnDirectory));
  if (path.empty()) return {};
  const std::string folder = host::FolderOf(path);
  return folder.empty() ? std::string("./") : folder;
}

// The whole file, or false when it cannot be read.
bool ReadWhole(const std::string& path, std::string* text) {
  host::File file = host::OpenFile(path, host::OpenMode::kRead);
  if (!file.valid()) return false;
  char buffer[65536];
  for (int64_t n; (n = file.Read(buffer, sizeof buffer)) != 0;) {
    if (n < 0) return false;
    text->append(buffer, size_t(n));
  }
  return true;
}

Catalog Load() {
  const std::string path = OwnDirectory() + kDataFileName;
  std::string text;
  Catalog catalog;
  if (!ReadWhole(path, &text)) {
    std::fprintf(stderr, "Varlisk: cannot open %s; no camera model is known\n", path.c_str());
    return catalog;
  }
  std::string error;
  if (!Catalog::Parse(text, &catalog, &error)) {
    std::fprintf(stderr, "Varlisk: %s: %s; no camera model is known\n", path.c_str(),
                 error.c_str());
  }
  return catalog;
}

const Catalog& TheCatalog() {
  static const Catalog catalog = Load();
  return catalog;
}

}  // namespace
}  // namespace varlisk

using varlisk::Bytes;

// first: a function called once per known model, in the data file's order, as
// first(second, modelName); a non-zero return stops the walk and is returned.
using ModelNameFn = int32_t (*)(uintptr_t userValue, const char* modelName);

VARLISK_EXPORT int32_t PTPCLASS_STDCALL QXEnumCamModelName(uintptr_t first, uintptr_t second) {
  if (first == 0) return varlisk::kBadCall;
  auto callback = reinterpret_cast<ModelNameFn>(first);
  for (const varlisk::Model& model : varlisk::TheCatalog().models()) {
    const int32_t result = callback(second, model.name.c_str());
    if (result != 0) return result;
  }
  return varlisk::kKnown;
}

VARLISK_EXPORT int32_t PTPCLASS_STDCALL QXGetDevicePropDesc(const char* modelName, uint32_t code, uint32_t* size,
                                           void* buffer, const uint32_t* dependencyValues) {
  if (size == nullptr) return varlisk::kBadCall;
  const varlisk::Property* property = varlisk::TheCatalog().Find(modelName, code);
  if (property == nullptr || !property->base.descriptor) return varlisk::kUnknown;
  if (buffer == nullptr) {
    *size = property->largestDescriptor;
    return varlisk::kKnown;
  }
  const Bytes& descriptor = *property->For(dependencyValues).descriptor;
  if (*size < descriptor.size()) return varlisk::kTooSmall;
  std::memcpy(buffer, descriptor.data(), descriptor.size());
  *size = static_cast<uint32_t>(descriptor.size());
  return varlisk::kKnown;
}

// The caller's buffer holds the size the query reported; every answer of a
// property has that size.
VARLISK_EXPORT int32_t PTPCLASS_STDCALL QXGetDevicePropValue(const char* modelName, uint32_t code, uint32_t* size,
                                            void* buffer, const uint32_t* dependencyValues) {
  if (size == nullptr) return varlisk::kBadCall;
  const varlisk::Property* property = varlisk::TheCatalog().Find(modelName, code);
  if (property == nullptr || !property->base.value) return varlisk::kUnknown;
  const Bytes& value = *property->For(dependencyValues).value;
  if (buffer != nullptr) std::memcpy(buffer, value.data(), value.size());
  *size = static_cast<uint32_t>(value.size());
  return varlisk::kKnown;
}
