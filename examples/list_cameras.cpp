// The smallest application on the raw interface: load the library from the
// folder it is installed in, list the attached cameras and print their names.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ptpclass/camera.hpp"
#include "ptpclass/cptpclass.h"

namespace {

void OnBegin(uintptr_t, uint32_t, int32_t*) {}
void OnEnd(uintptr_t, int32_t*) {}
void OnItem(uintptr_t, const void* item, uint32_t* size, int32_t*) {
  if (*size < sizeof(ptpclass::ItemRecord) + sizeof(ptpclass::CameraModelEntry)) return;
  // The item need not be aligned for the record: copy it out.
  ptpclass::CameraModelEntry entry;
  std::memcpy(&entry, static_cast<const uint8_t*>(item) + sizeof(ptpclass::ItemRecord), sizeof entry);
  std::printf("  %.*s\n", static_cast<int>(strnlen(entry.name, sizeof entry.name)), entry.name);
}

}  // namespace

int main() {
  // $PTPCLASS_LIBRARY_DIR, else the installed lib/ptpclass the build was given.
  const std::string path = (ptpclass::sdk::Library::DefaultDirectory() / "libptpclass.so").string();
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
    return 1;
  }
  auto get = reinterpret_cast<ptpclass::CPTPClass* (*)()>(dlsym(library, "pGet_qxCPTPClass"));
  if (get == nullptr) {
    std::fprintf(stderr, "pGet_qxCPTPClass not found\n");
    return 1;
  }
  ptpclass::CallerCallbacks callbacks{};
  callbacks.onBegin = OnBegin;
  callbacks.onEnd = OnEnd;
  callbacks.onItem = OnItem;
  uint32_t count = 0;
  std::printf("cameras:\n");
  const int32_t result = get()->GetCameraModels(&count, &callbacks);
  if (result != 0) {
    std::fprintf(stderr, "GetCameraModels failed with result %d\n", result);
    return 1;
  }
  std::printf("%u camera(s)\n", count);
  return 0;
}
