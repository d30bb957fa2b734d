// The camera's objects: handles for what the storages hold, folders as
// associations, and image details learnt on demand.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "storage_backend.h"

namespace virtualcam {

struct StoredObject {
  uint32_t handle = 0;
  uint32_t storageId = 0;
  uint32_t parent = 0;  // 0: in the storage's root
  std::string path;     // relative to the storage root
  std::string name;
  bool isFolder = false;
  uint16_t format = 0;
  uint64_t size = 0;
  int64_t modified = 0;
  bool readOnly = false;
  // Image details, filled once by EnsureImageDetails.
  bool detailsKnown = false;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> thumb;
  uint32_t thumbWidth = 0, thumbHeight = 0;
};

struct Storage {
  uint32_t id = 0;
  std::shared_ptr<StorageBackend> backend;
};

class ObjectStore {
 public:
  void AddStorage(uint32_t id, std::shared_ptr<StorageBackend> backend);
  const std::vector<Storage>& storages() const { return storages_; }
  Storage* FindStorage(uint32_t id);

  struct Changes {
    std::vector<uint32_t> added, removed;
  };
  // Re-reads the storages; objects still present keep their handles.
  Changes Scan();

  StoredObject* Find(uint32_t handle);
  // Objects of storageId (0xFFFFFFFF all) and format (0 all) whose parent is
  // parent (0: any, 0xFFFFFFFF: the root).
  std::vector<uint32_t> Select(uint32_t storageId, uint16_t format, uint32_t parent) const;
  std::vector<uint32_t> Children(uint32_t handle) const;
  // Finds a folder by name under parent (0 root) of storageId, or 0.
  uint32_t FindChildFolder(uint32_t storageId, uint32_t parent, const std::string& name) const;
  uint32_t Add(StoredObject object);
  // A handle for an object that will exist later (an upload in flight).
  uint32_t ReserveHandle();
  void Insert(StoredObject object);  // under object.handle
  void Erase(uint32_t handle);
  size_t count() const { return objects_.size(); }

  // Dimensions and thumbnail of a JPEG, read from the object once.
  void EnsureImageDetails(StoredObject* object);

 private:
  void ScanFolder(Storage& storage, const std::string& folder, uint32_t parent, int depth,
                  std::map<std::pair<uint32_t, std::string>, uint32_t>& seen, Changes& changes);

  std::vector<Storage> storages_;
  std::map<uint32_t, StoredObject> objects_;
  std::map<std::pair<uint32_t, std::string>, uint32_t> existing_;  // during Scan
  uint32_t nextHandle_ = 1;
};

uint16_t FormatFromName(const std::string& name, bool isFolder);

}  // namespace virtualcam
