// Companion libraries: found beside this library's own file, loaded by full
// path only, so the loader's search path can never substitute another file.
#include "host/dynamic_library.h"
#include "host/files.h"
#include "host/module_path.h"
#include "platform/platform.h"

namespace ptpclass::platform {

namespace {
// Any object of the library will do; the host names the file that holds it.
const char kModuleAnchor = 0;
}  // namespace

std::string OwnModuleDirectory() { return host::FolderOf(host::ModulePathOf(&kModuleAnchor)); }

void* LoadModule(const std::string& path) {
  // A bare or relative name would make the loader search its path.
  if (!host::IsAbsolutePath(path)) return nullptr;
  return host::LoadSharedLibrary(path, nullptr);
}

void* ResolveFunction(void* module, const char* name) { return host::FindSymbol(module, name); }

void* ResolveStdcallFunction(void* module, const char* decoratedName) {
  if (decoratedName == nullptr) return nullptr;
  if (host::StdcallNamesDecorated()) return ResolveFunction(module, decoratedName);
  // Drop the leading '_' and the "@N" tail.
  std::string name = decoratedName;
  if (!name.empty() && name.front() == '_') name.erase(0, 1);
  const size_t at = name.rfind('@');
  if (at != std::string::npos) name.erase(at);
  return ResolveFunction(module, name.c_str());
}

void UnloadModule(void* module) { host::UnloadSharedLibrary(module); }

std::string ModuleFileName(const char* stem) {
  return host::SharedLibraryFileName(stem != nullptr ? stem : "");
}

}  // namespace ptpclass::platform
