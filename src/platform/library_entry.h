// The library's load-time hook. Each backend places it where its host calls
// one (a constructor of the shared object, DllMain) in library_entry.cpp,
// which is linked into the library itself, not into the internals that unit
// tests link.
#pragma once

namespace ptpclass {

// Defined by the frame; the hook calls it once, when the library is attached
// to a process.
void OnLibraryAttach();

}  // namespace ptpclass
