#include "host/file_metadata.h"

#include <sys/stat.h>

namespace host {
namespace {

// Read once: the tool never changes it, and reading means setting it twice.
mode_t CurrentUmask() {
  static const mode_t mask = [] {
    const mode_t current = umask(0);
    umask(current);
    return current;
  }();
  return mask;
}

}  // namespace

bool EntryExists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

bool GiveDefaultPermissions(const File& file) {
  return fchmod(int(file.native()), 0644 & ~CurrentUmask()) == 0;
}

}  // namespace host
