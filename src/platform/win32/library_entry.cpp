// DllMain as the loader calls it, BOOL WINAPI (HINSTANCE, DWORD, LPVOID),
// spelled without windows.h: only the host layer includes system headers.
#include "platform/library_entry.h"
#include "platform/unloading.h"

namespace {
constexpr unsigned long kProcessDetach = 0;  // DLL_PROCESS_DETACH
constexpr unsigned long kProcessAttach = 1;  // DLL_PROCESS_ATTACH
}  // namespace

// The C runtime has built the library's statics before the attach and tears
// them down after the detach returns. Thread notifications stay on: the
// statically linked runtime frees its per-thread data on them.
extern "C" int __stdcall DllMain(void*, unsigned long reason, void* reserved) {
  if (reason == kProcessAttach) {
    ptpclass::OnLibraryAttach();
  } else if (reason == kProcessDetach) {
    // A detach with reserved set is the process ending rather than an unload.
    ptpclass::platform::MarkUnloading(reserved != nullptr);
  }
  return 1;
}
