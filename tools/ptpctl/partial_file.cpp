#include "partial_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

#include "tool_error.h"

namespace ptpctl {
namespace {

constexpr char kMarker[] = ".ptpctl-";
constexpr size_t kRandomLength = 6;  // mkstemp's XXXXXX
constexpr std::chrono::seconds kGrace{10};

// Read once: ptpctl never changes it, and reading means setting it twice.
mode_t CurrentUmask() {
  static const mode_t mask = [] {
    const mode_t current = umask(0);
    umask(current);
    return current;
  }();
  return mask;
}

bool SameFile(int fd, const std::string& path) {
  struct stat open{}, named{};
  return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// ".IMG_0001.JPG.ptpctl-a1B2c3"
bool IsPartialName(const std::string& name) {
  const size_t tail = sizeof kMarker - 1 + kRandomLength;
  if (name.size() < 2 + tail || name[0] != '.') return false;
  if (name.compare(name.size() - tail, sizeof kMarker - 1, kMarker) != 0) return false;
  for (size_t i = name.size() - kRandomLength; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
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
bool RemoveIfStale(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  bool removed = false;
  const bool old = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime + kGrace.count() < time(nullptr);
  if (old && flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(fd, path)) {
    removed = unlink(path.c_str()) == 0;
  }
  close(fd);
  return removed;
}

}  // namespace

PartialFile::PartialFile(const std::string& target) : target_(target) {
  const size_t slash = target.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  path_ = dir + "." + base + kMarker + std::string(kRandomLength, 'X');
  fd_ = mkostemp(path_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    throw ToolError(kExitLocalFile, "cannot create a file in " + (dir.empty() ? "." : dir) + ": " +
                                        std::strerror(errno));
  }
  // Where flock does not work the cleaner cannot take the lock either, and
  // leaves the file alone.
  flock(fd_, LOCK_EX | LOCK_NB);
  std::lock_guard<std::mutex> lock(OpenFilesMutex());
  OpenFiles().insert(path_);
}

PartialFile::~PartialFile() {
  {
    std::lock_guard<std::mutex> lock(OpenFilesMutex());
    OpenFiles().erase(path_);
  }
  // Unlinked before the descriptor (and with it the lock) goes.
  if (!committed_) unlink(path_.c_str());
  if (fd_ >= 0) close(fd_);
}

void RemoveAllPartialFiles() {
  std::lock_guard<std::mutex> lock(OpenFilesMutex());
  for (const std::string& path : OpenFiles()) unlink(path.c_str());
}

bool PartialFile::Write(const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : ENOSPC;
      return false;
    }
    data += n;
    size -= size_t(n);
  }
  return true;
}

void PartialFile::Commit(bool overwrite) {
  fchmod(fd_, 0644 & ~CurrentUmask());
  if (fsync(fd_) != 0) {
    throw ToolError(kExitLocalFile, "writing " + target_ + " failed: " + std::strerror(errno));
  }
  int r;
  if (overwrite) {
    r = rename(path_.c_str(), target_.c_str());
  } else {
    r = renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
    if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without no-replace renames: a hard link never replaces.
      r = link(path_.c_str(), target_.c_str());
      if (r == 0) unlink(path_.c_str());
    }
  }
  if (r != 0) {
    if (errno == EEXIST) throw ToolError(kExitLocalFile, target_ + " already exists (use --force to overwrite)");
    throw ToolError(kExitLocalFile, "cannot create " + target_ + ": " + std::strerror(errno));
  }
  {
    std::lock_guard<std::mutex> lock(OpenFilesMutex());
    OpenFiles().erase(path_);
  }
  // Closed only after the rename: until then the lock tells a cleaner the file is in use.
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    const int error = errno;
    unlink(target_.c_str());
    throw ToolError(kExitLocalFile, "writing " + target_ + " failed: " + std::strerror(error));
  }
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
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  size_t removed = 0;
  while (const dirent* entry = readdir(d)) {
    const std::string name = entry->d_name;
    if (IsPartialName(name) && RemoveIfStale(dir + "/" + name)) ++removed;
  }
  closedir(d);
  return removed;
}

}  // namespace ptpctl
