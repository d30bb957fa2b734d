// Where the lock files live. A lock only excludes those who find the same
// file, and only while nobody else can swap it: so the directory must be one
// that no other user can write to or replace.
#pragma once

#include <string>

namespace ptpclass::platform::posix {

// PTPCLASS_LOCK_DIR when set. Otherwise root uses /run/lock/ptpclass (or
// /run/ptpclass-locks once that has been unusable), every other user
// /run/lock/ptpclass-<uid>; /tmp stands in for a missing /run/lock. Created
// when missing. Accepted only as a real directory owned by the caller or
// root that no one but its owner may write to. Ends in '/'; empty when no
// such directory can be had.
std::string LockDirectory();

}  // namespace ptpclass::platform::posix
