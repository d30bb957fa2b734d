#include "host/files.h"

#include <utility>
#include <vector>

namespace host {
namespace {

// Links below are removed as links, never followed: Folder never opens one.
bool RemoveBelow(const Folder& folder, int depth) {
  if (depth > 64) return false;
  std::vector<std::pair<std::string, bool>> entries;
  folder.List([&](const std::string& name, const EntryInfo& e) {
    entries.emplace_back(name, e.kind == EntryKind::kFolder);
  });
  bool ok = true;
  for (const auto& [name, isFolder] : entries) {
    if (isFolder) {
      bool emptied = false;
      {
        // Closed before its removal: Windows refuses to remove an open folder.
        Folder sub = folder.OpenFolder(name);
        emptied = sub.valid() && RemoveBelow(sub, depth + 1);
      }
      ok = emptied && folder.RemoveFolder(name) && ok;
    } else {
      ok = folder.RemoveFile(name) && ok;
    }
  }
  return ok;
}

}  // namespace

bool RemoveTreeBelow(const Folder& folder) { return RemoveBelow(folder, 0); }

}  // namespace host
