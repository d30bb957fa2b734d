// The system objects behind one named lock.
#pragma once

#include "host/named_lock.h"

namespace ptpclass::platform::win32 {

// A lock name in the ANSI code page to the names of its objects (UTF-8): the
// semaphore under the lock's own name, as other programs use it, and its two
// companion mutexes. Only a namespace prefix ("Global\", "Local\") keeps its
// backslash: any other would address another namespace or make the name
// invalid, so it becomes '/'. The companions live in the same namespace
// under a digest of the lock's name, so each name has its own and their
// length stays well within the limit. False when the name does not convert.
bool MakeLockObjectNames(const char* name, host::SystemLockObjects* names);

}  // namespace ptpclass::platform::win32
