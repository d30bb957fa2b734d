// What the tool asks of its own downloads beyond reading and writing them.
#pragma once

#include <cstdint>
#include <string>

#include "host/files.h"

namespace host {

// Whether anything (a link included, even one that leads nowhere) has the name.
bool EntryExists(const std::string& path);
// Gives a file made private to its maker the permissions a new file of
// the user's gets (0644 less the umask on POSIX; nothing to do on Windows).
bool GiveDefaultPermissions(const File& file);

}  // namespace host
