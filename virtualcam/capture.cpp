// New images: captures into the chosen storage, and the samples a fresh
// storage directory starts with.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "camera_state.h"
#include "host/files.h"
#include "host/module_path.h"
#include "host/user_folders.h"
#include "jpeg_maker.h"
#include "ptp_codes.h"

namespace virtualcam {
namespace {

constexpr const char* kCaptureFolders[] = {"DCIM", "100VIRT"};

void ParseImageSize(const std::string& text, uint32_t* width, uint32_t* height) {
  unsigned w = 0, h = 0;
  if (std::sscanf(text.c_str(), "%ux%u", &w, &h) == 2 && w && h && w <= 8192 && h <= 8192) {
    *width = w;
    *height = h;
  }
}

uint32_t NextImageNumber(CameraState& s, uint32_t folder) {
  unsigned highest = 0;
  for (uint32_t h : s.store.Children(folder)) {
    unsigned n = 0;
    if (std::sscanf(s.store.Find(h)->name.c_str(), "IMG_%4u", &n) == 1 && n > highest) {
      highest = n;
    }
  }
  return highest + 1;
}

bool WriteAll(ObjectWriter* writer, const std::vector<uint8_t>& bytes) {
  for (size_t at = 0; at < bytes.size(); at += 65536) {
    size_t n = std::min<size_t>(65536, bytes.size() - at);
    if (!writer->Write(bytes.data() + at, n)) return false;
  }
  return true;
}

}  // namespace

uint32_t EnsureFolder(CameraState& s, Storage& storage, uint32_t parent, const std::string& name) {
  if (uint32_t existing = s.store.FindChildFolder(storage.id, parent, name)) return existing;
  StoredObject* p = parent ? s.store.Find(parent) : nullptr;
  std::string folderPath = p ? p->path : std::string();
  if (!storage.backend->MakeFolder(folderPath, name)) return 0;
  StoredObject o;
  o.storageId = storage.id;
  o.parent = parent;
  o.name = name;
  o.path = JoinPath(folderPath, name);
  o.isFolder = true;
  o.format = fmt::kAssociation;
  uint32_t handle = s.store.Add(std::move(o));
  s.Raise(ev::kObjectAdded, handle);
  return handle;
}

StoredObject CommittedFile(const Storage& storage, uint32_t parent, const std::string& folderPath,
                           const std::string& name, uint16_t format, uint64_t written) {
  StoredObject o;
  o.storageId = storage.id;
  o.parent = parent;
  o.name = name;
  o.path = JoinPath(folderPath, name);
  o.format = format;
  // Never an empty object for a whole file: its readers would take 0 bytes.
  o.size = written;
  StorageEntry entry;
  if (storage.backend->Stat(o.path, &entry)) {
    o.size = entry.size;
    o.modified = entry.modified;
  }
  return o;
}

uint32_t CaptureImage(CameraState& s, uint32_t storageId, uint16_t* response) {
  Storage* storage = s.store.FindStorage(storageId);
  if (!storage) {
    *response = rc::kInvalidStorageID;
    return 0;
  }
  uint32_t width = 640, height = 480;
  ParseImageSize(s.properties.Text(0x5003), &width, &height);
  std::vector<uint8_t> jpeg;
  if (!MakeJpegImage(width, height, s.captureCount + 1, &jpeg)) {
    *response = rc::kGeneralError;
    return 0;
  }
  if (jpeg.size() > storage->backend->FreeSpace()) {
    *response = rc::kStoreFull;
    return 0;
  }
  uint32_t folder = 0;
  for (const char* name : kCaptureFolders) {
    folder = EnsureFolder(s, *storage, folder, name);
    if (!folder) {
      *response = rc::kAccessDenied;
      return 0;
    }
  }
  char name[32];
  std::snprintf(name, sizeof name, "IMG_%04u.JPG", unsigned(NextImageNumber(s, folder) % 10000));
  const StoredObject* f = s.store.Find(folder);
  std::string folderPath = f->path;
  auto writer = storage->backend->Create(folderPath, name);
  std::string finalName;
  if (!writer || !WriteAll(writer.get(), jpeg) || !writer->Commit(&finalName)) {
    *response = rc::kStoreFull;
    return 0;
  }
  uint32_t handle =
      s.store.Add(CommittedFile(*storage, folder, folderPath, finalName, fmt::kExifJpeg, jpeg.size()));
  ++s.captureCount;
  *response = rc::kOK;
  return handle;
}

bool FillWithSamples(StorageBackend* storage) {
  if (!storage->MakeFolder("", "DCIM") || !storage->MakeFolder("DCIM", "100VIRT")) return false;
  static const uint32_t kSizes[][2] = {{640, 480}, {1024, 768}, {480, 640}};
  for (uint32_t i = 0; i < 3; ++i) {
    std::vector<uint8_t> jpeg;
    if (!MakeJpegImage(kSizes[i][0], kSizes[i][1], i * 3, &jpeg)) return false;
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04u.JPG", unsigned(i + 1));
    auto writer = storage->Create("DCIM/100VIRT", name);
    std::string finalName;
    if (!writer || !WriteAll(writer.get(), jpeg) || !writer->Commit(&finalName)) return false;
  }
  return true;
}

std::string DefaultStorageDirectory() {
  const std::string data = host::UserDataFolder();
  if (data.empty()) return {};
  return host::JoinPath(host::JoinPath(data, "ptpclass"), "virtual-camera");
}

bool PrepareStorageDirectory(const std::string& path) {
  if (path.empty()) return false;  // no place of the user's own
  host::EntryInfo info;
  if (host::PathInfo(path, &info)) return info.kind == host::EntryKind::kFolder;
  // Create each missing level above it.
  const std::string above = host::FolderOf(path);
  if (above.size() > 1 && !host::MakeFolders(above.substr(0, above.size() - 1))) return false;
  // Filled beside its place and renamed into it, so that sessions opening at
  // once, in this process or another, never see or fill a half-made storage.
  std::string staging = host::MakeUniqueFolder(path + ".new-");
  if (staging.empty()) return false;
  bool filled = false;
  {
    auto storage = MakeHostDirectoryStorage(staging);
    filled = FillWithSamples(storage.get());
  }
  if (filled && host::Rename(staging, path)) return true;
  host::RemoveTree(staging);
  // Another opener's storage got there first.
  return host::IsFolder(path);
}

}  // namespace virtualcam
