// Shared libraries loaded at run time, by full path.
#pragma once

#include <string>

namespace host {

// nullptr with *error set (the loader's words) when it cannot be loaded.
// A library is kept for the life of the process.
void* LoadSharedLibrary(const std::string& path, std::string* error);
void* FindSymbol(void* library, const char* name);

}  // namespace host
