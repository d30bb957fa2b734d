#include "host/dynamic_library.h"

#include <cstring>

#include "wide.h"

namespace host {

void* LoadSharedLibrary(const std::string& path, std::string* error) {
  const HMODULE library = LoadLibraryW(win32::Widen(path).c_str());
  if (!library && error) {
    const DWORD code = GetLastError();
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                   text, sizeof text, nullptr);
    std::string why(text, n);
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ')) why.pop_back();
    *error = why.empty() ? "error " + std::to_string(code) : why;
  }
  return library;
}

void* FindSymbol(void* library, const char* name) {
  if (!library || !name) return nullptr;
  const FARPROC function = GetProcAddress(static_cast<HMODULE>(library), name);
  void* address = nullptr;
  static_assert(sizeof address == sizeof function);
  std::memcpy(&address, &function, sizeof address);
  return address;
}

void UnloadSharedLibrary(void* library) {
  if (library) FreeLibrary(static_cast<HMODULE>(library));
}

std::string SharedLibraryFileName(const std::string& stem) { return stem + ".dll"; }

bool StdcallNamesDecorated() {
#ifdef _WIN64
  return false;  // one calling convention, plain names
#else
  return true;
#endif
}

}  // namespace host
