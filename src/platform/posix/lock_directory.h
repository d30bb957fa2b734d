// Where the lock files live. A lock only excludes those who find the same
// file, and only while nobody else can swap it: so the directory must be one
// that no other user can write to or replace.
#pragma once

#include <string>
#include <vector>

namespace ptpclass::platform::posix {

struct LockDirectoryChoice {
  std::string directory;              // ends in '/'; empty when none could be had
  std::vector<std::string> refusals;  // "<folder>: <why>", for each one passed over
};

// PTPCLASS_LOCK_DIR when set. Otherwise each user has a usual folder and a
// fallback that no other user can take first:
//   root        /run/lock/ptpclass,       fallback /run/ptpclass-locks
//   any other   /run/lock/ptpclass-<uid>, fallback ~/.cache/ptpclass/locks
// (/tmp stands in for a missing /run/lock; ~ is the account's home, or HOME
// for a uid that has no account). A fallback that exists is used for good;
// else the usual folder unless it is refused, then the fallback. Created
// when missing. Accepted only as a real directory owned by the caller or
// root that no one but its owner may write to, as is every folder from the
// home down to the fallback.
LockDirectoryChoice ChooseLockDirectory();

}  // namespace ptpclass::platform::posix
