/*
 * Builds a per-process event name, then creates and caches the handle.
 */
#include "lock_cancel.h"

#include <string>

namespace host::win32 {

HANDLE LockCancelEvent() {
  static const HANDLE event = [] {
    const std::wstring name = L"Local\\ptpclass-lock-cancel-" + std::to_wstring(GetCurrentProcessId());
    // Manual-reset, so one SetEvent ends all waits until ResetEvent.
    return CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  }();
  return event;
}

}  // namespace host::win32
