#include "host/file_metadata.h"

#include "wide.h"

namespace host {

// The attributes of the entry itself: a link that leads nowhere still has them.
bool EntryExists(const std::string& path) {
  return GetFileAttributesW(win32::Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool GiveDefaultPermissions(const File&) { return true; }

}  // namespace host
