// A lock is a file in the lock directory, named after the lock.
#include "platform/lock_objects.h"
#include "platform/posix/lock_directory.h"
#include "platform/posix/lock_file_name.h"

namespace ptpclass::platform {

bool LockObjectsFor(const char* name, host::SystemLockObjects* objects) {
  if (name == nullptr || objects == nullptr) return false;
  const std::string directory = posix::LockDirectory();
  if (directory.empty()) return false;
  objects->file = directory + posix::LockFileName(name);
  return true;
}

}  // namespace ptpclass::platform
