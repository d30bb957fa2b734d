#include <windows.h>

#include "platform/library_entry.h"
#include "platform/win32/unloading.h"

// The C runtime has built the library's statics before the attach and tears
// them down after the detach returns. Thread notifications stay on: the
// statically linked runtime frees its per-thread data on them.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    ptpclass::OnLibraryAttach();
  } else if (reason == DLL_PROCESS_DETACH) {
    ptpclass::platform::win32::MarkUnloading();
  }
  return TRUE;
}
