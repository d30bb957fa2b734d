// New images: captures into the chosen storage, and the samples a fresh
// storage directory starts with.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "camera_state.h"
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
                           const std::string& name, uint16_t format) {
  StoredObject o;
  o.storageId = storage.id;
  o.parent = parent;
  o.name = name;
  o.path = JoinPath(folderPath, name);
  o.format = format;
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
      s.store.Add(CommittedFile(*storage, folder, folderPath, finalName, fmt::kExifJpeg));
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
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data == '/') return std::string(data) + "/ptpclass/virtual-camera";
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h == '/') {
    home = h;
  } else {
    // Without HOME, the user's own home from the account database: a shared
    // place such as /tmp would hand the storage to whoever made it first.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> text(size > 0 ? size_t(size) : 16384);
    passwd entry{}, *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, text.data(), text.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
      home = found->pw_dir;
    }
  }
  return home.empty() ? std::string() : home + "/.local/share/ptpclass/virtual-camera";
}

bool PrepareStorageDirectory(const std::string& path) {
  if (path.empty()) return false;  // no place of the user's own
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // Create each missing level above it.
  for (size_t at = 1; at < path.size(); ++at) {
    if (path[at] == '/') {
      std::string level = path.substr(0, at);
      if (::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  // Filled beside its place and renamed into it, so that sessions opening at
  // once, in this process or another, never see or fill a half-made storage.
  std::string staging = path + ".new-XXXXXX";
  if (::mkdtemp(staging.data()) == nullptr) return false;
  ::chmod(staging.c_str(), 0755);
  bool filled = false;
  {
    auto storage = MakeHostDirectoryStorage(staging);
    filled = FillWithSamples(storage.get());
  }
  if (filled && ::rename(staging.c_str(), path.c_str()) == 0) return true;
  std::error_code ignored;
  std::filesystem::remove_all(staging, ignored);
  // Another opener's storage got there first.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace virtualcam
