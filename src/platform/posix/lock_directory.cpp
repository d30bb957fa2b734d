#include "platform/posix/lock_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace ptpclass::platform::posix {

namespace {

// Only the owner writes: nobody else can add, remove or replace a lock file.
constexpr mode_t kDirectoryMode = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;  // 0755

// A directory, not a link to one, that belongs to this user or to root and
// that no one but its owner may write to.
bool IsTrustedDirectory(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != geteuid() && st.st_uid != 0) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool EnsureTrustedDirectory(const std::string& path) {
  if (mkdir(path.c_str(), kDirectoryMode) != 0 && errno != EEXIST) return false;
  return IsTrustedDirectory(path);
}

// Missing parents of a configured directory are created for the caller alone.
void CreateParents(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), kDirectoryMode);
  }
}

std::string WithSeparator(std::string path) {
  if (path.back() != '/') path += '/';
  return path;
}

bool IsDirectory(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Root's usual directory can be taken by any user who creates it first. Root
// then moves, for good, to one under /run, where no one else can create
// anything. "For good" matters: choosing afresh each time would let that user
// remove the directory again and split root's processes between the two.
std::string RootDirectory(const std::string& base) {
  const std::string fallback = "/run/ptpclass-locks";
  if (IsTrustedDirectory(fallback)) return fallback;
  const std::string usual = base + "/ptpclass";
  if (EnsureTrustedDirectory(usual)) return usual;
  return IsDirectory("/run") && EnsureTrustedDirectory(fallback) ? fallback : std::string();
}

}  // namespace

std::string LockDirectory() {
  const char* configured = std::getenv("PTPCLASS_LOCK_DIR");
  if (configured != nullptr && configured[0] != '\0') {
    std::string path = configured;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    CreateParents(path);
    return EnsureTrustedDirectory(path) ? WithSeparator(path) : std::string();
  }
  // Whether /run/lock exists is root's to decide, so the choice is stable.
  const std::string base = IsDirectory("/run/lock") ? "/run/lock" : "/tmp";
  const uid_t user = geteuid();
  const std::string path =
      user == 0 ? RootDirectory(base) : base + "/ptpclass-" + std::to_string(user);
  if (path.empty() || !EnsureTrustedDirectory(path)) return {};
  return WithSeparator(path);
}

}  // namespace ptpclass::platform::posix
