#include "files/partial_file.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "host/file_metadata.h"
#include "host/files.h"
#include "core/tool_error.h"

namespace ptpctl {
namespace {

constexpr char kMarker[] = ".ptpctl-";
// The unique tail: mkstemp's six characters on POSIX, twelve on Windows.
constexpr size_t kRandomLengths[] = {6, 12};
constexpr std::chrono::seconds kGrace{10};

// ".IMG_0001.JPG.ptpctl-a1B2c3"
bool HasPartialTail(const std::string& name, size_t randomLength) {
  const size_t tail = sizeof kMarker - 1 + randomLength;
  if (name.size() < 2 + tail || name[0] != '.') return false;
  if (name.compare(name.size() - tail, sizeof kMarker - 1, kMarker) != 0) return false;
  for (size_t i = name.size() - randomLength; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

bool IsPartialName(const std::string& name) {
  for (size_t length : kRandomLengths)
    if (HasPartialTail(name, length)) return true;
  return false;
}

std::mutex& OpenFilesMutex() {
  static std::mutex mutex;
  return mutex;
}

std::set<std::string>& OpenFiles() {
  static std::set<std::string> paths;
  return paths;
}

// Removes one partial file when nobody holds its lock. A file is locked
// the moment after it is made: one younger than kGrace may still be
// waiting for its lock.
bool RemoveIfStale(const host::Folder& folder, const std::string& dir, const std::string& name,
                   const host::EntryInfo& info) {
  if (info.kind != host::EntryKind::kFile || info.modified + kGrace.count() >= time(nullptr)) return false;
  const host::File file = folder.OpenFile(name);
  const std::string path = dir + "/" + name;
  return file.valid() && file.TryLock() && file.SameFileAs(path) && host::RemoveFile(path);
}

}  // namespace

PartialFile::PartialFile(const std::string& target) : target_(target) {
  const size_t slash = target.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  errno = 0;
  file_ = host::CreateUniqueFile(dir + "." + base + kMarker, &path_);
  if (!file_.valid()) {
    throw ToolError(kExitLocalFile, "cannot create a file in " + (dir.empty() ? "." : dir) + ": " +
                                        host::LastErrorText());
  }
  // Where flock does not work the cleaner cannot take the lock either, and
  // leaves the file alone.
  file_.TryLock();
  std::lock_guard<std::mutex> lock(OpenFilesMutex());
  OpenFiles().insert(path_);
}

PartialFile::~PartialFile() {
  {
    std::lock_guard<std::mutex> lock(OpenFilesMutex());
    OpenFiles().erase(path_);
  }
  // Unlinked before the descriptor (and with it the lock) goes.
  if (!committed_ && file_.valid()) host::RemoveFile(path_);
}

void RemoveAllPartialFiles() {
  std::lock_guard<std::mutex> lock(OpenFilesMutex());
  for (const std::string& path : OpenFiles()) host::RemoveFile(path);
}

bool PartialFile::Write(const uint8_t* data, size_t size) {
  errno = 0;
  if (file_.WriteAll(data, size)) return true;
  error_ = errno ? errno : ENOSPC;
  return false;
}

void PartialFile::Commit(bool overwrite) {
  host::GiveDefaultPermissions(file_);
  errno = 0;
  if (!file_.Sync()) {
    throw ToolError(kExitLocalFile, "writing " + target_ + " failed: " + host::LastErrorText());
  }
  errno = 0;
  const host::FsResult r = overwrite ? (host::Rename(path_, target_) ? host::FsResult::kOk : host::FsResult::kError)
                                     : host::RenameNoReplace(path_, target_);
  if (r == host::FsResult::kExists) {
    throw ToolError(kExitLocalFile, target_ + " already exists (use --force to overwrite)");
  }
  if (r != host::FsResult::kOk) {
    throw ToolError(kExitLocalFile, "cannot create " + target_ + ": " + host::LastErrorText());
  }
  {
    std::lock_guard<std::mutex> lock(OpenFilesMutex());
    OpenFiles().erase(path_);
  }
  // Closed only after the rename: until then the lock tells a cleaner the file is in use.
  file_.Close();
  committed_ = true;
}

size_t RemoveStalePartialFiles(const std::string& directory) {
  static std::mutex mutex;
  static std::set<std::string> cleaned;
  const std::string dir = directory.empty() ? "." : directory;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!cleaned.insert(dir).second) return 0;
  }
  const host::Folder folder = host::Folder::Open(dir);
  if (!folder.valid()) return 0;
  std::vector<std::pair<std::string, host::EntryInfo>> partials;
  folder.List([&](const std::string& name, const host::EntryInfo& info) {
    if (IsPartialName(name)) partials.push_back({name, info});
  });
  size_t removed = 0;
  for (const auto& [name, info] : partials) removed += RemoveIfStale(folder, dir, name, info);
  return removed;
}

}  // namespace ptpctl
