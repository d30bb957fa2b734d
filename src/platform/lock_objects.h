// What a lock name stands for on this host: the policy that maps the names
// the library builds onto the host's lock objects.
#pragma once

#include "host/named_lock.h"

namespace ptpclass::platform {

// False when the name cannot be mapped (no usable lock folder, a name that
// does not convert).
bool LockObjectsFor(const char* name, host::SystemLockObjects* objects);

}  // namespace ptpclass::platform
