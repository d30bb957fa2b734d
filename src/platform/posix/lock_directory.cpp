#include "platform/posix/lock_directory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace ptpclass::platform::posix {

namespace {

// Sticky and world-writable, as /tmp: every user can add lock files, none can
// remove or replace another user's.
constexpr mode_t kSharedDirectoryMode = S_ISVTX | S_IRWXU | S_IRWXG | S_IRWXO;

// A directory, not a link to one; if anyone may write into it, it must be
// sticky, or one user could swap the lock files of another.
bool IsUsableDirectory(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if ((st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0) return false;
  return true;
}

bool EnsureSharedDirectory(const std::string& path) {
  if (mkdir(path.c_str(), kSharedDirectoryMode) == 0) {
    // mkdir is subject to the umask; the directory must be open to all.
    if (chmod(path.c_str(), kSharedDirectoryMode) != 0) return false;
  } else if (errno != EEXIST) {
    return false;
  }
  return IsUsableDirectory(path);
}

// Missing parents of a configured directory are created for the caller alone.
void CreateParents(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH);
  }
}

std::string WithSeparator(std::string path) {
  if (path.back() != '/') path += '/';
  return path;
}

}  // namespace

std::string LockDirectory() {
  const char* configured = std::getenv("PTPCLASS_LOCK_DIR");
  if (configured != nullptr && configured[0] != '\0') {
    std::string path = configured;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    CreateParents(path);
    return EnsureSharedDirectory(path) ? WithSeparator(path) : std::string();
  }
  for (const char* candidate : {"/run/lock/ptpclass", "/tmp/ptpclass-locks"}) {
    if (EnsureSharedDirectory(candidate)) return WithSeparator(candidate);
  }
  return {};
}

}  // namespace ptpclass::platform::posix
