#include "host/owner_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace host {

namespace {
// Only the owner writes: nobody else can add, remove or replace an entry.
constexpr mode_t kFolderMode = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;  // 0755
}  // namespace

bool IsOwnerOnlyFolder(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != geteuid() && st.st_uid != 0) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool MakeOwnerOnlyFolder(const std::string& path) {
  if (mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST) return false;
  return IsOwnerOnlyFolder(path);
}

unsigned EffectiveUserId() { return static_cast<unsigned>(geteuid()); }

}  // namespace host
