// A lock is a file in the lock directory, named after the lock.
#include <mutex>

#include "platform/lock_objects.h"
#include "platform/platform.h"
#include "platform/posix/lock_directory.h"
#include "platform/posix/lock_file_name.h"

namespace ptpclass::platform {

namespace {

// What the last choice passed over: the library has no log, so the reason is
// kept for whoever asks why a lock could not be had.
std::mutex refusalsMutex;
std::string lastRefusals;

void Record(const std::vector<std::string>& refusals) {
  std::string text;
  for (const std::string& refusal : refusals) text += (text.empty() ? "" : "; ") + refusal;
  std::lock_guard<std::mutex> lock(refusalsMutex);
  lastRefusals = text;
}

}  // namespace

bool LockObjectsFor(const char* name, host::SystemLockObjects* objects) {
  if (name == nullptr || objects == nullptr) return false;
  const posix::LockDirectoryChoice choice = posix::ChooseLockDirectory();
  Record(choice.refusals);
  if (choice.directory.empty()) return false;
  objects->file = choice.directory + posix::LockFileName(name);
  return true;
}

std::string LockFolderRefusals() {
  std::lock_guard<std::mutex> lock(refusalsMutex);
  return lastRefusals;
}

}  // namespace ptpclass::platform
