#include "host/device_nodes.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace host {

NodeAccess TryOpenNode(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return NodeAccess::kOk;
  }
  if (errno == EACCES || errno == EPERM) return NodeAccess::kDenied;
  if (errno == ENOENT || errno == ENODEV || errno == ENXIO) return NodeAccess::kMissing;
  return NodeAccess::kError;
}

bool FolderEntryNames(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names->emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return true;
}

bool ReadSymbolicLink(const std::string& path, std::string* target) {
  char buffer[4096];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  if (n < 0 || size_t(n) >= sizeof buffer) return false;  // a longer one is cut: none of ours
  target->assign(buffer, size_t(n));
  return true;
}

}  // namespace host
