#include "host/dynamic_library.h"

#include <dlfcn.h>

namespace host {

void* LoadSharedLibrary(const std::string& path, std::string* error) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library && error) {
    const char* why = dlerror();
    *error = why ? why : "unknown error";
  }
  return library;
}

void* FindSymbol(void* library, const char* name) {
  return library && name ? dlsym(library, name) : nullptr;
}

void UnloadSharedLibrary(void* library) {
  if (library) dlclose(library);
}

std::string SharedLibraryFileName(const std::string& stem) { return stem + ".so"; }

bool StdcallNamesDecorated() { return false; }

}  // namespace host
