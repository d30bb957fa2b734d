// Companion libraries: found beside this library's own file, loaded by full
// path only, so the loader's search path can never substitute another file.
#include <dlfcn.h>

#include "platform/platform.h"

namespace ptpclass::platform {

namespace {
// Any object of the library will do; dladdr names the file that holds it.
const char kModuleAnchor = 0;
}  // namespace

std::string OwnModuleDirectory() {
  Dl_info info{};
  if (dladdr(&kModuleAnchor, &info) == 0 || info.dli_fname == nullptr) return {};
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
}

void* LoadModule(const std::string& path) {
  // A bare name would make the loader search its path.
  if (path.empty() || path.front() != '/') return nullptr;
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* ResolveFunction(void* module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return dlsym(module, name);
}

void* ResolveStdcallFunction(void* module, const char* decoratedName) {
  if (decoratedName == nullptr) return nullptr;
  // Names carry no decoration here: drop the leading '_' and the "@N" tail.
  std::string name = decoratedName;
  if (!name.empty() && name.front() == '_') name.erase(0, 1);
  const size_t at = name.rfind('@');
  if (at != std::string::npos) name.erase(at);
  return ResolveFunction(module, name.c_str());
}

void UnloadModule(void* module) {
  if (module != nullptr) dlclose(module);
}

std::string ModuleFileName(const char* stem) {
  return std::string(stem != nullptr ? stem : "") + ".so";
}

}  // namespace ptpclass::platform
