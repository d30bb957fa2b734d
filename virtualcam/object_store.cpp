#include "object_store.h"

#include <algorithm>
#include <cctype>

#include "jpeg_maker.h"
#include "ptp_codes.h"

namespace virtualcam {
namespace {

// Bounds on what a storage directory can make the camera hold.
constexpr int kMaxDepth = 16;
constexpr size_t kMaxObjects = 100000;

std::string LowerExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

uint16_t FormatFromName(const std::string& name, bool isFolder) {
  if (isFolder) return fmt::kAssociation;
  static const std::pair<const char*, uint16_t> kByExtension[] = {
      {"jpg", fmt::kExifJpeg}, {"jpeg", fmt::kExifJpeg}, {"png", fmt::kPng},
      {"tif", fmt::kTiff},     {"tiff", fmt::kTiff},     {"bmp", fmt::kBmp},
      {"txt", fmt::kText}};
  std::string ext = LowerExtension(name);
  for (const auto& [e, format] : kByExtension)
    if (ext == e) return format;
  return fmt::kUndefined;
}

void ObjectStore::AddStorage(uint32_t id, std::shared_ptr<StorageBackend> backend) {
  storages_.push_back({id, std::move(backend)});
}

Storage* ObjectStore::FindStorage(uint32_t id) {
  for (Storage& s : storages_)
    if (s.id == id) return &s;
  return nullptr;
}

ObjectStore::Changes ObjectStore::Scan() {
  std::map<std::pair<uint32_t, std::string>, uint32_t> seen;
  existing_.clear();
  for (const auto& [h, o] : objects_) existing_[{o.storageId, o.path}] = h;
  Changes changes;
  for (Storage& storage : storages_) ScanFolder(storage, "", 0, 0, seen, changes);
  existing_.clear();
  for (auto it = objects_.begin(); it != objects_.end();) {
    if (!seen.count({it->second.storageId, it->second.path})) {
      changes.removed.push_back(it->first);
      it = objects_.erase(it);
    } else {
      ++it;
    }
  }
  return changes;
}

void ObjectStore::ScanFolder(Storage& storage, const std::string& folder, uint32_t parent,
                             int depth,
                             std::map<std::pair<uint32_t, std::string>, uint32_t>& seen,
                             Changes& changes) {
  if (depth >= kMaxDepth) return;
  std::vector<StorageEntry> entries;
  if (!storage.backend->List(folder, &entries)) return;
  std::sort(entries.begin(), entries.end(),
            [](const StorageEntry& a, const StorageEntry& b) { return a.name < b.name; });
  for (const StorageEntry& e : entries) {
    if (seen.size() >= kMaxObjects) return;
    std::string path = JoinPath(folder, e.name);
    uint32_t handle = 0;
    auto known = existing_.find({storage.id, path});
    if (known != existing_.end() && objects_[known->second].isFolder == e.isFolder) {
      handle = known->second;
    }
    if (handle) {
      StoredObject& o = objects_[handle];
      if (o.size != e.size || o.modified != e.modified) o.detailsKnown = false;
      o.size = e.size;
      o.modified = e.modified;
      o.readOnly = e.readOnly;
      o.parent = parent;
    } else {
      StoredObject o;
      o.storageId = storage.id;
      o.parent = parent;
      o.path = path;
      o.name = e.name;
      o.isFolder = e.isFolder;
      o.format = FormatFromName(e.name, e.isFolder);
      o.size = e.size;
      o.modified = e.modified;
      o.readOnly = e.readOnly;
      handle = Add(std::move(o));
      changes.added.push_back(handle);
    }
    seen[{storage.id, path}] = handle;
    if (e.isFolder) ScanFolder(storage, path, handle, depth + 1, seen, changes);
  }
}

StoredObject* ObjectStore::Find(uint32_t handle) {
  auto it = objects_.find(handle);
  return it == objects_.end() ? nullptr : &it->second;
}

std::vector<uint32_t> ObjectStore::Select(uint32_t storageId, uint16_t format,
                                          uint32_t parent) const {
  std::vector<uint32_t> out;
  for (const auto& [handle, o] : objects_) {
    if (storageId != kAllHandles && o.storageId != storageId) continue;
    if (format && o.format != format) continue;
    if (parent == kRootParent ? o.parent != 0 : parent && o.parent != parent) continue;
    out.push_back(handle);
  }
  return out;
}

std::vector<uint32_t> ObjectStore::Children(uint32_t handle) const {
  std::vector<uint32_t> out;
  for (const auto& [h, o] : objects_)
    if (o.parent == handle) out.push_back(h);
  return out;
}

uint32_t ObjectStore::FindChildFolder(uint32_t storageId, uint32_t parent,
                                      const std::string& name) const {
  for (const auto& [h, o] : objects_)
    if (o.storageId == storageId && o.parent == parent && o.isFolder && o.name == name) return h;
  return 0;
}

uint32_t ObjectStore::ReserveHandle() {
  // Handles are never reused within a session; after 2^32 - 2 of them the
  // count wraps and skips those still in use.
  uint32_t handle;
  do {
    handle = nextHandle_++;
    if (nextHandle_ == kAllHandles) nextHandle_ = 1;
  } while (objects_.count(handle));
  return handle;
}

uint32_t ObjectStore::Add(StoredObject object) {
  object.handle = ReserveHandle();
  uint32_t handle = object.handle;
  objects_[handle] = std::move(object);
  return handle;
}

void ObjectStore::Insert(StoredObject object) {
  uint32_t handle = object.handle;
  objects_[handle] = std::move(object);
}

void ObjectStore::Erase(uint32_t handle) { objects_.erase(handle); }

void ObjectStore::EnsureImageDetails(StoredObject* o) {
  if (o->detailsKnown) return;
  o->detailsKnown = true;
  o->width = o->height = 0;
  o->thumb.clear();
  o->thumbWidth = o->thumbHeight = 0;
  if (o->format != fmt::kExifJpeg) return;
  Storage* storage = FindStorage(o->storageId);
  if (!storage) return;
  if (auto head = storage->backend->OpenRange(o->path, 0, o->size)) {
    if (!ReadJpegDimensions(head.get(), &o->width, &o->height)) o->width = o->height = 0;
  }
  if (auto whole = storage->backend->OpenRange(o->path, 0, o->size)) {
    if (!MakeJpegThumbnail(whole.get(), &o->thumb, &o->thumbWidth, &o->thumbHeight)) {
      o->thumb.clear();
    }
  }
}

}  // namespace virtualcam
