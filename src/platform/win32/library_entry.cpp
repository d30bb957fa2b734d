#include <windows.h>

#include "platform/library_entry.h"
#include "platform/win32/unloading.h"

// The C runtime has built the library's statics before the attach and tears
// them down after the detach returns. Thread notifications stay on: the
// statically linked runtime frees its per-thread data on them.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    ptpclass::OnLibraryAttach();
  } else if (reason == DLL_PROCESS_DETACH) {
    // A detach with reserved set is the process ending rather than an unload.
    ptpclass::platform::win32::MarkUnloading(reserved != nullptr);
  }
  return TRUE;
}
