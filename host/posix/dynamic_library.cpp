#include "host/dynamic_library.h"

#include <dlfcn.h>

namespace host {

void* LoadSharedLibrary(const std::string& path, std::string* error) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    *error = why ? why : "unknown error";
  }
  return library;
}

void* FindSymbol(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

}  // namespace host
