/*
 * Finds the file a module was loaded from, by the module or by an address inside it, and can keep
 * that module loaded.
 */
#include "host/module_path.h"

#include <vector>

#include "wide.h"

namespace host {
namespace {

std::string FileNameOf(HMODULE module) {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    DWORD n = ::GetModuleFileNameW(module, path.data(), DWORD(path.size()));
    if (n == 0) return {};
    // A result equal to the buffer size means the path was cut off, so the buffer doubles from 260
    // up to 33280 before giving up.
    if (n < path.size()) return win32::Utf8(path.data(), int(n));
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace

std::string ExecutablePath() { return FileNameOf(nullptr); }

std::string ModulePathOf(const void* address) {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module)) {
    return {};
  }
  return FileNameOf(module);
}

void KeepLoaded(const void* address) {
  // Pinning holds the module until the process ends, however often it is freed.
  HMODULE module = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       static_cast<LPCWSTR>(address), &module);
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  // The separator stays: "C:\a\b.exe" gives "C:\a\", a bare name gives "".
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace host
