// The test hook that looks at a lock without the hooks: try the semaphore.
#include <windows.h>

#include "platform/fault_injection.h"
#include "platform/win32/lock_object_names.h"

namespace ptpclass::platform {

bool testing::NamedLockIsFree(const char* name) {
  win32::LockObjectNames names;
  if (!win32::MakeLockObjectNames(name, &names)) return false;
  const HANDLE semaphore =
      OpenSemaphoreW(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE, names.semaphore.c_str());
  if (semaphore == nullptr) return GetLastError() == ERROR_FILE_NOT_FOUND;  // no one has it open
  const bool taken = WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0;
  if (taken) ReleaseSemaphore(semaphore, 1, nullptr);
  CloseHandle(semaphore);
  return taken;
}

}  // namespace ptpclass::platform
