// Windows errors in errno's terms, for callers that report errno (the C
// runtime's functions do not see what a Windows call failed with).
#pragma once

#include <windows.h>

#include <cerrno>

namespace host::win32 {

int ErrnoOf(DWORD error);
// Sets errno from this thread's last error and returns value, so a failing
// call can end in `return FailedWith(false)`.
template <typename T>
T FailedWith(T value) {
  errno = ErrnoOf(::GetLastError());
  return value;
}

}  // namespace host::win32
