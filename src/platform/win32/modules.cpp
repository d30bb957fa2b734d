// Companion libraries: found beside this library's own file, loaded by full
// path only, so the loader's search path can never substitute another file.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"

namespace ptpclass::platform {

namespace {
// Any object of the library will do; the loader names the module that holds it.
const char kModuleAnchor = 0;
}  // namespace

std::string OwnModuleDirectory() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          &kModuleAnchor, &self)) {
    return {};
  }
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};  // a cut path would name another file
  std::string directory(path, length);
  const size_t separator = directory.find_last_of("\\/");
  if (separator == std::string::npos) return {};
  return directory.substr(0, separator + 1);
}

namespace {

// "C:\..." or "\\server\...": a bare or relative name would make the loader
// search its path, where another file of that name could stand.
bool IsFullPath(const std::string& path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  const char drive = path.size() >= 3 ? static_cast<char>(path[0] | 0x20) : '\0';  // lower case
  const bool driveLetter = drive >= 'a' && drive <= 'z';
  if (driveLetter && path[1] == ':' && separator(path[2])) return true;
  return path.size() >= 3 && separator(path[0]) && separator(path[1]);
}

}  // namespace

void* LoadModule(const std::string& path) {
  if (!IsFullPath(path)) return nullptr;
  return LoadLibraryA(path.c_str());
}

void* ResolveFunction(void* module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  const FARPROC function = GetProcAddress(static_cast<HMODULE>(module), name);
  void* address = nullptr;
  static_assert(sizeof address == sizeof function);
  std::memcpy(&address, &function, sizeof address);
  return address;
}

void* ResolveStdcallFunction(void* module, const char* decoratedName) {
  return ResolveFunction(module, decoratedName);
}

void UnloadModule(void* module) {
  if (module != nullptr) FreeLibrary(static_cast<HMODULE>(module));
}

std::string ModuleFileName(const char* stem) {
  return std::string(stem != nullptr ? stem : "") + ".dll";
}

}  // namespace ptpclass::platform
