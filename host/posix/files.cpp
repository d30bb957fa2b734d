#include "host/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "../common/fault_point.h"

namespace host {
namespace {

using detail::Fault;
using detail::HostCall;

int Fd(NativeHandle h) { return int(h); }

EntryInfo InfoOf(const struct stat& st) {
  EntryInfo e;
  e.kind = S_ISREG(st.st_mode) ? EntryKind::kFile
           : S_ISDIR(st.st_mode) ? EntryKind::kFolder : EntryKind::kOther;
  e.size = e.kind == EntryKind::kFile ? uint64_t(st.st_size) : 0;
  e.modified = int64_t(st.st_mtime);
  e.readOnly = e.kind == EntryKind::kFile && !(st.st_mode & S_IWUSR);
  return e;
}

// A single component: nothing that climbs or descends.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

FsResult FromErrno() {
  return errno == EEXIST ? FsResult::kExists : errno == ENOENT ? FsResult::kNotFound : FsResult::kError;
}

}  // namespace

void File::Close() {
  if (valid()) ::close(Fd(handle_));
  handle_ = kNoHandle;
}

int64_t File::Read(void* data, size_t size) const {
  for (;;) {
    if (Fault(HostCall::kRead)) return -1;
    ssize_t n = ::read(Fd(handle_), data, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

int64_t File::ReadAt(void* data, size_t size, uint64_t offset) const {
  for (;;) {
    if (Fault(HostCall::kRead)) return -1;
    ssize_t n = ::pread(Fd(handle_), data, size, off_t(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool File::WriteAll(const void* data, size_t size) const {
  const char* p = static_cast<const char*>(data);
  while (size) {
    if (Fault(HostCall::kWrite)) return false;
    ssize_t n = ::write(Fd(handle_), p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

bool File::Sync() const { return !Fault(HostCall::kSync) && ::fsync(Fd(handle_)) == 0; }

bool File::Size(uint64_t* size) const {
  struct stat st{};
  if (Fault(HostCall::kStat) || ::fstat(Fd(handle_), &st) != 0) return false;
  *size = uint64_t(st.st_size);
  return true;
}

bool File::Truncate(uint64_t size) const {
  return !Fault(HostCall::kTruncate) && ::ftruncate(Fd(handle_), off_t(size)) == 0;
}

bool File::IsRegular() const {
  struct stat st{};
  return ::fstat(Fd(handle_), &st) == 0 && S_ISREG(st.st_mode);
}

bool File::SameFileAs(const std::string& path) const {
  struct stat mine{}, named{};
  return ::fstat(Fd(handle_), &mine) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

bool File::TryLock() const { return !Fault(HostCall::kLock) && ::flock(Fd(handle_), LOCK_EX | LOCK_NB) == 0; }

Folder::Folder(Folder&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)), path_(std::move(other.path_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kNoHandle);
    path_ = std::move(other.path_);
  }
  return *this;
}

void Folder::Close() {
  if (valid()) ::close(Fd(handle_));
  handle_ = kNoHandle;
}

Folder Folder::Open(const std::string& path) {
  Folder f;
  f.handle_ = Fault(HostCall::kOpen) ? kNoHandle : ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  f.path_ = path;
  return f;
}

// A description of its own for ".", so listings never share a read position.
Folder Folder::OpenFolder(const std::string& name) const {
  Folder f;
  if (!valid() || (name != "." && !PlainName(name)) || Fault(HostCall::kOpen)) return f;
  f.handle_ = ::openat(Fd(handle_), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  f.path_ = name == "." ? path_ : path_ + "/" + name;
  return f;
}

bool Folder::Stat(const std::string& name, EntryInfo* info) const {
  struct stat st{};
  if (!valid() || !PlainName(name) || Fault(HostCall::kStat) ||
      ::fstatat(Fd(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  *info = InfoOf(st);
  return true;
}

bool Folder::List(
    const std::function<void(const std::string& name, const EntryInfo& info)>& each) const {
  Folder own = OpenFolder(".");
  if (!own.valid() || Fault(HostCall::kList)) return false;
  DIR* dir = ::fdopendir(Fd(own.handle_));
  if (!dir) return false;
  own.handle_ = kNoHandle;
  const int fd = ::dirfd(dir);
  while (dirent* d = ::readdir(dir)) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) each(name, InfoOf(st));
  }
  ::closedir(dir);
  return true;
}

File Folder::OpenFile(const std::string& name) const {
  if (!valid() || !PlainName(name) || Fault(HostCall::kOpen)) return File();
  // O_NONBLOCK: a FIFO put in the file's place must not hang the open.
  File f(::openat(Fd(handle_), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (f.valid() && !f.IsRegular()) f.Close();
  return f;
}

File Folder::CreateNew(const std::string& name, FsResult* result) const {
  if (!valid() || !PlainName(name)) {
    *result = FsResult::kError;
    return File();
  }
  if (Fault(HostCall::kCreate)) {
    *result = FsResult::kError;
    return File();
  }
  File f(::openat(Fd(handle_), name.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  *result = f.valid() ? FsResult::kOk : FromErrno();
  return f;
}

// linkat never replaces an existing name, so a clash is seen and not lost.
FsResult Folder::MoveNoReplace(const std::string& from, const std::string& to) const {
  if (!valid() || !PlainName(from) || !PlainName(to)) return FsResult::kError;
  if (Fault(HostCall::kRename)) return FsResult::kError;
  if (::linkat(Fd(handle_), from.c_str(), Fd(handle_), to.c_str(), 0) != 0) return FromErrno();
  ::unlinkat(Fd(handle_), from.c_str(), 0);
  return FsResult::kOk;
}

bool Folder::RemoveFile(const std::string& name) const {
  return valid() && PlainName(name) && !Fault(HostCall::kRemove) &&
         ::unlinkat(Fd(handle_), name.c_str(), 0) == 0;
}

bool Folder::RemoveFolder(const std::string& name) const {
  return valid() && PlainName(name) && !Fault(HostCall::kRemove) &&
         ::unlinkat(Fd(handle_), name.c_str(), AT_REMOVEDIR) == 0;
}

FsResult Folder::MakeFolder(const std::string& name) const {
  if (!valid() || !PlainName(name) || Fault(HostCall::kMakeFolder)) return FsResult::kError;
  if (::mkdirat(Fd(handle_), name.c_str(), 0755) == 0) return FsResult::kOk;
  if (errno != EEXIST) return FromErrno();
  EntryInfo e;
  return Stat(name, &e) && e.kind == EntryKind::kFolder ? FsResult::kExists : FsResult::kError;
}

bool Folder::SetReadOnly(const std::string& name, bool readOnly) const {
  // fchmodat follows links; a descriptor opened without following does not.
  File f = OpenFile(name);
  return f.valid() && !Fault(HostCall::kSetAttributes) && ::fchmod(Fd(f.native()), readOnly ? 0444 : 0644) == 0;
}

bool Folder::Space(uint64_t* total, uint64_t* available) const {
  struct statvfs s{};
  if (!valid() || Fault(HostCall::kStat) || ::fstatvfs(Fd(handle_), &s) != 0) return false;
  *total = uint64_t(s.f_blocks) * s.f_frsize;
  *available = uint64_t(s.f_bavail) * s.f_frsize;
  return true;
}

File OpenFile(const std::string& path, OpenMode mode, FsResult* result) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::kRead: flags |= O_RDONLY; break;
    case OpenMode::kReadWrite: flags |= O_RDWR; break;
    case OpenMode::kAppend: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    case OpenMode::kCreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
    case OpenMode::kReplace:
    case OpenMode::kReplaceOwnerOnly: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
  }
  const bool ownerOnly = mode == OpenMode::kAppend || mode == OpenMode::kReplaceOwnerOnly;
  const bool creates = mode != OpenMode::kRead && mode != OpenMode::kReadWrite;
  if (Fault(creates ? HostCall::kCreate : HostCall::kOpen)) {
    if (result) *result = FsResult::kError;
    return File();
  }
  File f(::open(path.c_str(), flags, ownerOnly ? 0600 : 0644));
  if (result) *result = f.valid() ? FsResult::kOk : FromErrno();
  return f;
}

bool PathInfo(const std::string& path, EntryInfo* info) {
  struct stat st{};
  if (Fault(HostCall::kStat) || ::stat(path.c_str(), &st) != 0) return false;
  *info = InfoOf(st);
  return true;
}

bool IsFolder(const std::string& path) {
  EntryInfo e;
  return PathInfo(path, &e) && e.kind == EntryKind::kFolder;
}

bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') {
      std::string level = path.substr(0, at);
      if (Fault(HostCall::kMakeFolder)) return false;
      if (::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  return IsFolder(path);
}

std::string MakeUniqueFolder(const std::string& prefix) {
  std::string path = prefix + "XXXXXX";
  if (Fault(HostCall::kMakeFolder) || ::mkdtemp(path.data()) == nullptr) return {};
  ::chmod(path.c_str(), 0755);
  return path;
}

File CreateUniqueFile(const std::string& prefix, std::string* path) {
  std::string name = prefix + "XXXXXX";
  if (Fault(HostCall::kCreate)) return File();
  File f(::mkostemp(name.data(), O_CLOEXEC));
  if (f.valid()) *path = name;
  return f;
}

bool Rename(const std::string& from, const std::string& to) {
  return !Fault(HostCall::kRename) && ::rename(from.c_str(), to.c_str()) == 0;
}

FsResult RenameNoReplace(const std::string& from, const std::string& to) {
  if (Fault(HostCall::kRename)) return FsResult::kError;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return FsResult::kOk;
  }
  if (errno != EINVAL && errno != ENOSYS) return FromErrno();
  // A file system without no-replace renames: a hard link never replaces.
  if (::link(from.c_str(), to.c_str()) != 0) return FromErrno();
  ::unlink(from.c_str());
  return FsResult::kOk;
}

bool RemoveFile(const std::string& path) { return !Fault(HostCall::kRemove) && ::unlink(path.c_str()) == 0; }

bool RemoveTree(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return RemoveFile(path);
  Folder f = Folder::Open(path);
  bool ok = f.valid() && RemoveTreeBelow(f);
  f.Close();
  return !Fault(HostCall::kRemove) && ::rmdir(path.c_str()) == 0 && ok;
}

bool SetModifiedTime(const std::string& path, int64_t seconds) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), 0}};
  return !Fault(HostCall::kSetAttributes) && ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string LastErrorText() { return std::strerror(errno); }

bool SyncFolder(const std::string& path) {
  File f(Fault(HostCall::kOpen) ? kNoHandle : ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return f.valid() && f.Sync();
}

std::string TempFolder() {
  const char* t = std::getenv("TMPDIR");
  std::string dir = t && *t == '/' ? t : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

char PathSeparator() { return '/'; }

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

}  // namespace host
