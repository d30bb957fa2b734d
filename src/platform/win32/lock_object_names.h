// The system objects behind one named lock.
#pragma once

#include <string>

namespace ptpclass::platform::win32 {

struct LockObjectNames {
  std::wstring semaphore;  // the lock's own name, as other programs use it
  std::wstring waiters;    // companion mutex: owned by the process that wants or holds it
  std::wstring holder;     // companion mutex: owned by the process that holds it
};

// A lock name in the ANSI code page to the names of its objects. Only a
// namespace prefix ("Global\", "Local\") keeps its backslash: any other would
// address another namespace or make the name invalid, so it becomes '/'. The
// companions live in the same namespace under a digest of the lock's name,
// so each name has its own and their length stays well within the limit.
// False when the name does not convert.
bool MakeLockObjectNames(const char* name, LockObjectNames* names);

}  // namespace ptpclass::platform::win32
