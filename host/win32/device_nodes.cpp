// Windows names USB devices by interface paths and shows nobody's open
// handles to an unprivileged program: nothing here is available.
#include "host/device_nodes.h"

namespace host {

NodeAccess TryOpenNode(const std::string&) { return NodeAccess::kNotAvailable; }

bool FolderEntryNames(const std::string&, std::vector<std::string>* names) {
  names->clear();
  return false;
}

bool ReadSymbolicLink(const std::string&, std::string*) { return false; }

}  // namespace host
