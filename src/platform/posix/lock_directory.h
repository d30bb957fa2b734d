// Where the lock files live: one directory shared by every user of the machine.
#pragma once

#include <string>

namespace ptpclass::platform::posix {

// PTPCLASS_LOCK_DIR when set, else /run/lock/ptpclass, else
// /tmp/ptpclass-locks; created when missing. Ends in '/'; empty on failure.
std::string LockDirectory();

}  // namespace ptpclass::platform::posix
