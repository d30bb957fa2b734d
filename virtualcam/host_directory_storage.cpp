// A storage backed by a directory of the host, so that what one process
// captures or uploads the next one sees.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "storage_backend.h"

namespace virtualcam {
namespace {

class FileRangeProducer final : public DataProducer {
 public:
  FileRangeProducer(int fd, uint64_t offset, uint64_t length)
      : fd_(fd), offset_(offset), length_(length) {}
  ~FileRangeProducer() override { ::close(fd_); }
  uint64_t Size() const override { return length_; }
  size_t Read(void* out, size_t max) override {
    uint64_t left = length_ - done_;
    size_t want = left < max ? size_t(left) : max;
    size_t got = 0;
    while (got < want) {
      ssize_t n = ::pread(fd_, static_cast<char*>(out) + got, want - got,
                          off_t(offset_ + done_ + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) { failed_ = true; break; }
      got += size_t(n);
    }
    done_ += got;
    return got;
  }
  bool Failed() const override { return failed_; }

 private:
  int fd_;
  uint64_t offset_, length_, done_ = 0;
  bool failed_ = false;
};

class HostFileWriter final : public ObjectWriter {
 public:
  HostFileWriter(int fd, std::string tempPath, std::string folderPath, std::string name)
      : fd_(fd), temp_(std::move(tempPath)), folder_(std::move(folderPath)), name_(std::move(name)) {}
  ~HostFileWriter() override {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temp_.c_str());
  }
  bool Write(const void* data, size_t size) override {
    const char* p = static_cast<const char*>(data);
    while (size) {
      ssize_t n = ::write(fd_, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      size -= size_t(n);
      written_ += uint64_t(n);
    }
    return true;
  }
  uint64_t written() const override { return written_; }
  bool Commit(std::string* finalName) override {
    if (::fsync(fd_) != 0 || ::close(fd_) != 0) { fd_ = -1; return false; }
    fd_ = -1;
    // link() never replaces an existing file, so a clash picks the next name.
    for (int attempt = 1; attempt < 10000; ++attempt) {
      std::string candidate = NumberedName(name_, attempt);
      std::string target = folder_ + "/" + candidate;
      if (::link(temp_.c_str(), target.c_str()) == 0) {
        ::unlink(temp_.c_str());
        committed_ = true;
        *finalName = candidate;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

 private:
  int fd_;
  std::string temp_, folder_, name_;
  uint64_t written_ = 0;
  bool committed_ = false;
};

class HostDirectoryStorage final : public StorageBackend {
 public:
  explicit HostDirectoryStorage(std::string root) : root_(std::move(root)) {}

  std::string Description() const override { return "Virtual Card"; }
  uint64_t Capacity() const override {
    struct statvfs s{};
    if (::statvfs(root_.c_str(), &s) != 0) return 0;
    return uint64_t(s.f_blocks) * s.f_frsize;
  }
  uint64_t FreeSpace() const override {
    struct statvfs s{};
    if (::statvfs(root_.c_str(), &s) != 0) return 0;
    return uint64_t(s.f_bavail) * s.f_frsize;
  }

  bool List(const std::string& folder, std::vector<StorageEntry>* entries) override {
    entries->clear();
    std::string dirPath = Full(folder);
    DIR* dir = ::opendir(dirPath.c_str());
    if (!dir) return false;
    while (dirent* d = ::readdir(dir)) {
      std::string name = d->d_name;
      if (name.empty() || name[0] == '.') continue;  // ours (uploads in flight) or hidden
      StorageEntry e;
      if (StatFull(dirPath + "/" + name, &e)) {
        e.name = name;
        entries->push_back(e);
      }
    }
    ::closedir(dir);
    return true;
  }

  bool Stat(const std::string& path, StorageEntry* entry) override {
    return StatFull(Full(path), entry);
  }

  std::unique_ptr<DataProducer> OpenRange(const std::string& path, uint64_t offset,
                                          uint64_t length) override {
    int fd = ::open(Full(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<FileRangeProducer>(fd, offset, length);
  }

  std::unique_ptr<ObjectWriter> Create(const std::string& folder,
                                       const std::string& name) override {
    std::string folderPath = Full(folder);
    std::string temp = folderPath + "/.upload-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return nullptr;
    ::fchmod(fd, 0644);
    return std::make_unique<HostFileWriter>(fd, temp, folderPath, name);
  }

  bool MakeFolder(const std::string& folder, const std::string& name) override {
    std::string path = Full(JoinPath(folder, name));
    if (::mkdir(path.c_str(), 0755) == 0) return true;
    struct stat st{};
    return errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool Remove(const std::string& path, bool isFolder) override {
    std::string full = Full(path);
    return (isFolder ? ::rmdir(full.c_str()) : ::unlink(full.c_str())) == 0;
  }

  bool SetReadOnly(const std::string& path, bool readOnly) override {
    return ::chmod(Full(path).c_str(), readOnly ? 0444 : 0644) == 0;
  }

 private:
  std::string Full(const std::string& path) const {
    return path.empty() ? root_ : root_ + "/" + path;
  }
  static bool StatFull(const std::string& full, StorageEntry* e) {
    struct stat st{};
    // lstat: a symbolic link is never followed out of the storage.
    if (::lstat(full.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
    e->isFolder = S_ISDIR(st.st_mode);
    e->size = e->isFolder ? 0 : uint64_t(st.st_size);
    e->modified = int64_t(st.st_mtime);
    e->readOnly = !e->isFolder && !(st.st_mode & S_IWUSR);
    return true;
  }

  std::string root_;
};

}  // namespace

std::unique_ptr<StorageBackend> MakeHostDirectoryStorage(const std::string& root) {
  return std::make_unique<HostDirectoryStorage>(root);
}

}  // namespace virtualcam
