#include "host/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace host {

std::string HomeFolder() {
  if (const char* h = std::getenv("HOME"); h && *h == '/') return h;
  // Without HOME, the user's own home from the account database: a shared
  // place such as /tmp would hand the user's files to whoever made them first.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> text(size > 0 ? size_t(size) : 16384);
  passwd entry{}, *found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, text.data(), text.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

std::string UserDataFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data == '/') return data;
  std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.local/share";
}

}  // namespace host
