/*
 * Takes one snapshot of the camera's storages and objects, then answers questions about folders
 * and paths from it without asking the camera again. ParentOf cleans up the parent links, Children
 * builds on it, and FilesBelow and Walk descend through Children. PathOf climbs the other way.
 * Handle 0 stands for the top of a storage throughout, so Read must never store an object under
 * it.
 */
#include "features/object_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "files/file_names.h"
#include "core/tool_error.h"

namespace ptpctl {
namespace {

constexpr uint32_t kAllStorages = 0xFFFFFFFF;

}  // namespace

ObjectTree ObjectTree::Read(sdk::Session& session) {
  ObjectTree tree;
  for (uint32_t id : Take(session.StorageIds(), "listing the camera's storages")) tree.storages_.push_back(Take(session.GetStorageInfo(id), "reading storage " + std::to_string(id) + "'s information"));
  for (uint32_t handle : Take(session.ObjectHandles(kAllStorages), "listing the camera's objects")) {
    // Handle 0 would be confused with the top of a storage, and a repeated handle would cost a
    // second request for the same object.
    if (handle == 0 || tree.objects_.count(handle)) continue;
    tree.objects_.emplace(handle, Take(session.GetObjectInfo(handle), "reading the information of object " + std::to_string(handle)));
  }
  return tree;
}

// The pointer refers into objects_, so it lasts only as long as the tree and its entry.
const sdk::ObjectInfo* ObjectTree::Find(uint32_t handle) const {
  auto it = objects_.find(handle);
  return it == objects_.end() ? nullptr : &it->second;
}

uint32_t ObjectTree::ParentOf(const sdk::ObjectInfo& info) const {
  const uint32_t parent = info.record.ParentObject;
  // An unknown parent (or a loop onto itself) puts the object at the top.
  if (parent == 0 || parent == 0xFFFFFFFF || parent == info.handle) return 0;
  const sdk::ObjectInfo* p = Find(parent);
  // A parent that is not a folder also puts the object at the top, so a file never has children.
  return p && p->isFolder() ? parent : 0;
}

std::vector<uint32_t> ObjectTree::Children(uint32_t storageId, uint32_t parent) const {
  std::vector<uint32_t> out;
  for (const auto& [handle, info] : objects_) {
    if (info.record.StorageID == storageId && ParentOf(info) == parent) out.push_back(handle);
  }
  // Folders come first, then names in byte order. The handle settles equal names, which keeps the
  // order, and so the match Walk picks, the same each time.
  std::sort(out.begin(), out.end(), [this](uint32_t a, uint32_t b) {
    const sdk::ObjectInfo& x = objects_.at(a);
    const sdk::ObjectInfo& y = objects_.at(b);
    if (x.isFolder() != y.isFolder()) return x.isFolder();
    return x.filename() != y.filename() ? x.filename() < y.filename() : a < b;
  });
  return out;
}

// Lists a folder's own files first, then those of its subfolders, depth first. A file's handle
// gives an empty list, and folder 0 covers the whole storage.
std::vector<uint32_t> ObjectTree::FilesBelow(uint32_t storageId, uint32_t folder) const {
  std::vector<uint32_t> files;
  // Iterative, with a visited set: a camera's parent links cannot loop us.
  std::vector<uint32_t> pending{folder};
  std::vector<uint32_t> seen;
  while (!pending.empty()) {
    const uint32_t current = pending.back();
    pending.pop_back();
    if (std::find(seen.begin(), seen.end(), current) != seen.end()) continue;
    seen.push_back(current);
    const std::vector<uint32_t> children = Children(storageId, current);
    // The stack hands back the last folder pushed, so pushing in reverse visits them in name
    // order: with 100A and 101B, 101B goes on first and 100A comes off first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      if (objects_.at(*it).isFolder()) {
        pending.push_back(*it);
      }
    }
    for (uint32_t child : children)
      if (!objects_.at(child).isFolder()) files.push_back(child);
  }
  return files;
}

std::vector<uint32_t> ObjectTree::AllFiles() const {
  std::vector<uint32_t> files;
  for (const sdk::StorageInfo& s : storages_) {
    std::vector<uint32_t> more = FilesBelow(s.id, 0);
    files.insert(files.end(), more.begin(), more.end());
  }
  // Objects of storages the camera did not list.
  const std::unordered_set<uint32_t> listed(files.begin(), files.end());
  // This also picks up files that no walk from the top reaches, such as those in folders that are
  // each other's parent or whose parent lies in another storage.
  for (const auto& [handle, info] : objects_) {
    if (!info.isFolder() && !listed.count(handle)) files.push_back(handle);
  }
  return files;
}

// With several storages, 0x00010001 gives "00010001/", the form Resolve reads back; with one,
// paths need no prefix.
std::string ObjectTree::StoragePrefix(uint32_t storageId) const {
  if (storages_.size() <= 1) return "";
  char text[16];
  std::snprintf(text, sizeof text, "%08X/", storageId);
  return text;
}

std::string ObjectTree::PathOf(uint32_t handle) const {
  std::vector<std::string> names;
  const sdk::ObjectInfo* info = Find(handle);
  const uint32_t storageId = info ? info->record.StorageID : 0;
  // Climbs from the object to the top, collecting names in reverse. The depth limit ends the climb
  // when parent links form a loop, which ParentOf catches only for an object that is its own
  // parent.
  for (size_t depth = 0; info && depth < 256; ++depth) {
    if (info->filename().empty()) {
      names.push_back('#' + std::to_string(info->handle));
    } else {
      names.push_back(info->filename());
    }
    const uint32_t parent = ParentOf(*info);
    info = parent ? Find(parent) : nullptr;
  }
  std::string path = StoragePrefix(storageId);
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    path += *it;
    if (it + 1 != names.rend()) path += '/';
  }
  return path;
}

// Tries the storages in the order given and returns the first where every part matches by exact
// name. With no parts it returns the top of the first storage, handle 0. A file in the middle of
// the path ends the search there, as it has no children.
std::optional<ObjectTree::Target> ObjectTree::Walk(const std::vector<uint32_t>& storageIds,
                                                   const std::vector<std::string>& parts) const {
  for (uint32_t storageId : storageIds) {
    uint32_t current = 0;
    bool found = true;
    for (const std::string& name : parts) {
      uint32_t next = 0;
      for (uint32_t child : Children(storageId, current)) {
        if (objects_.at(child).filename() == name) {
          next = child;
          break;
        }
      }
      // 0 can mean "no match" because no stored object has that handle.
      if (!next) {
        found = false;
        break;
      }
      current = next;
    }
    if (found) return Target{storageId, current};
  }
  return std::nullopt;
}

ObjectTree::Target ObjectTree::Resolve(const std::string& path) const {
  if (!path.empty() && path[0] == '#') {
    char* end = nullptr;
    const unsigned long long handle = std::strtoull(path.c_str() + 1, &end, 0);
    // Base 0 accepts decimal and 0x forms, so #16 and #0x10 are the same object. A lone "#" leaves
    // end at the start, and the minus sign is refused because strtoull would accept it and wrap
    // the value.
    if (*end != 0 || end == path.c_str() + 1 || path[1] == '-' || handle > 0xFFFFFFFF) {
      throw ToolError(kExitUsage, "\"" + path + "\" is not a handle (give #N or #0xN, as ls --json lists them)");
    }
    const sdk::ObjectInfo* info = Find(uint32_t(handle));
    if (!info) throw ToolError(kExitNotFound, "the camera has no object " + path);
    return {info->record.StorageID, info->handle};
  }
  const std::vector<std::string> parts = PathComponents(path);
  std::vector<uint32_t> all;
  for (const sdk::StorageInfo& s : storages_) all.push_back(s.id);
  // A leading storage id is taken with one storage as with several; a folder
  // that happens to carry such a name is still found.
  if (!parts.empty() && parts[0].size() == 8) {
    char* end = nullptr;
    const unsigned long long id = std::strtoull(parts[0].c_str(), &end, 16);
    // For "00010001/DCIM" the id is 0x00010001 and only DCIM is looked up, in that storage alone.
    // If that fails, the search below treats the first part as an ordinary name.
    if (*end == 0 && std::find(all.begin(), all.end(), id) != all.end()) {
      if (auto t = Walk({uint32_t(id)}, {parts.begin() + 1, parts.end()})) return *t;
    }
  }
  if (auto t = Walk(all, parts)) return *t;
  throw ToolError(kExitNotFound, "no such file or folder on the camera: " + path + " (see ptpctl ls)");
}

}  // namespace ptpctl
