// Shared libraries loaded at run time, by full path.
#pragma once

#include <string>

namespace host {

// nullptr when it cannot be loaded, with *error (when given) set to the
// loader's words. Symbols resolve at once and stay local to the library.
void* LoadSharedLibrary(const std::string& path, std::string* error);
void* FindSymbol(void* library, const char* name);
// Gives back a library LoadSharedLibrary loaded; null does nothing.
void UnloadSharedLibrary(void* library);
// A shared library's file name on this host: "Brelm" -> "Brelm.so", "Brelm.dll".
std::string SharedLibraryFileName(const std::string& stem);
// Whether __stdcall functions are exported under decorated names ("_Name@8"),
// as on 32-bit Windows; elsewhere they carry their plain names.
bool StdcallNamesDecorated();

}  // namespace host
