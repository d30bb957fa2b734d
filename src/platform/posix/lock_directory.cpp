#include "platform/posix/lock_directory.h"

#include <cstdlib>

#include "host/files.h"
#include "host/owner_folder.h"

namespace ptpclass::platform::posix {

namespace {

std::string WithSeparator(std::string path) {
  if (path.back() != '/') path += '/';
  return path;
}

// Root's usual directory can be taken by any user who creates it first. Root
// then moves, for good, to one under /run, where no one else can create
// anything. "For good" matters: choosing afresh each time would let that user
// remove the directory again and split root's processes between the two.
std::string RootDirectory(const std::string& base) {
  const std::string fallback = "/run/ptpclass-locks";
  if (host::IsOwnerOnlyFolder(fallback)) return fallback;
  const std::string usual = base + "/ptpclass";
  if (host::MakeOwnerOnlyFolder(usual)) return usual;
  return host::IsFolder("/run") && host::MakeOwnerOnlyFolder(fallback) ? fallback : std::string();
}

}  // namespace

std::string LockDirectory() {
  const char* configured = std::getenv("PTPCLASS_LOCK_DIR");
  if (configured != nullptr && configured[0] != '\0') {
    std::string path = configured;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Missing parents of a configured directory are created for the caller alone.
    host::MakeFolders(path);
    return host::MakeOwnerOnlyFolder(path) ? WithSeparator(path) : std::string();
  }
  // Whether /run/lock exists is root's to decide, so the choice is stable.
  const std::string base = host::IsFolder("/run/lock") ? "/run/lock" : "/tmp";
  const unsigned user = host::EffectiveUserId();
  const std::string path =
      user == 0 ? RootDirectory(base) : base + "/ptpclass-" + std::to_string(user);
  if (path.empty() || !host::MakeOwnerOnlyFolder(path)) return {};
  return WithSeparator(path);
}

}  // namespace ptpclass::platform::posix
