// The camera's objects as a tree of folders and files, read once per command,
// and camera paths resolved against it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/tool_error.h"

namespace ptpctl {

class ObjectTree {
 public:
  static ObjectTree Read(sdk::Session& session);

  const std::vector<sdk::StorageInfo>& storages() const { return storages_; }
  const sdk::ObjectInfo* Find(uint32_t handle) const;
  // Children of a folder (0: the top of a storage), folders first, by name.
  std::vector<uint32_t> Children(uint32_t storageId, uint32_t parent) const;
  // Every file below a folder (0: the whole storage), depth first.
  std::vector<uint32_t> FilesBelow(uint32_t storageId, uint32_t folder) const;
  std::vector<uint32_t> AllFiles() const;
  // "DCIM/100VIRT/IMG_0001.JPG"; with several storages the storage's id
  // ("00010001") leads.
  std::string PathOf(uint32_t handle) const;
  std::string StoragePrefix(uint32_t storageId) const;

  // A path as PathOf prints it (a leading '/' is allowed), "#42" or "#0x2A"
  // for a handle. Throws a ToolError (not found) when nothing matches.
  struct Target {
    uint32_t storageId = 0;
    uint32_t handle = 0;  // 0: the whole storage
  };
  Target Resolve(const std::string& path) const;

 private:
  uint32_t ParentOf(const sdk::ObjectInfo& info) const;
  // The object that the names lead to from the top of the first storage that has it.
  std::optional<Target> Walk(const std::vector<uint32_t>& storageIds, const std::vector<std::string>& parts) const;

  std::vector<sdk::StorageInfo> storages_;
  std::map<uint32_t, sdk::ObjectInfo> objects_;
};

}  // namespace ptpctl
