// The event that ends this process's waits for a named lock: set by Ctrl-C
// and its relatives (interrupt.cpp) and by WakeWaiter (lock_waits.cpp),
// cleared by PrepareWaiter. It is named after the process, so the library's
// host layer and the tool's, linked into different modules, share it.
#pragma once

#include <windows.h>

namespace host::win32 {

// Opened once per module on first use; null when it cannot be made.
HANDLE LockCancelEvent();

}  // namespace host::win32
