// A storage backed by a directory of the host, so that what one process
// captures or uploads the next one sees.
//
// Every path is opened from the root's descriptor one component at a time
// with O_NOFOLLOW, so a folder that someone swaps for a symbolic link after
// it was listed leads nowhere outside the storage.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <utility>
#include <vector>

#include "storage_backend.h"

namespace virtualcam {
namespace {

constexpr char kUploadPrefix[] = ".upload-";
constexpr int kMaxDepth = 16;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Descriptor& operator=(Descriptor&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Bytes the storage holds, files in flight included; capacity bounds it.
struct Usage {
  uint64_t capacity = 0;
  std::atomic<uint64_t> used{0};
  bool Reserve(uint64_t n) {
    uint64_t now = used.load();
    do {
      if (n > capacity || now > capacity - n) return false;
    } while (!used.compare_exchange_weak(now, now + n));
    return true;
  }
  void Release(uint64_t n) {
    uint64_t now = used.load();
    while (!used.compare_exchange_weak(now, now > n ? now - n : 0)) {
    }
  }
};

bool StatAt(int dir, const char* name, StorageEntry* e) {
  struct stat st{};
  // A symbolic link is never followed out of the storage.
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
  e->isFolder = S_ISDIR(st.st_mode);
  e->size = e->isFolder ? 0 : uint64_t(st.st_size);
  e->modified = int64_t(st.st_mtime);
  e->readOnly = !e->isFolder && !(st.st_mode & S_IWUSR);
  return true;
}

// The folder below dir, never through a symbolic link; "." gives dir afresh
// (a description of its own, so listings never share a read position).
Descriptor OpenFolderAt(int dir, const char* name) {
  return Descriptor(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Calls f(name, stat) for each entry of the folder; takes the descriptor.
template <typename F>
bool ForEachEntry(Descriptor folder, F f) {
  if (!folder.valid()) return false;
  DIR* dir = ::fdopendir(folder.get());
  if (!dir) return false;
  folder.release();
  const int fd = ::dirfd(dir);
  while (dirent* d = ::readdir(dir)) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) f(fd, name, st);
  }
  ::closedir(dir);
  return true;
}

// The open file shared by a whole object and the ranges cut from it, so a
// chunked read opens the file once.
class FileRangeProducer final : public DataProducer {
 public:
  FileRangeProducer(std::shared_ptr<const Descriptor> fd, uint64_t offset, uint64_t length)
      : fd_(std::move(fd)), offset_(offset), length_(length) {}
  uint64_t Size() const override { return length_; }
  size_t Read(void* out, size_t max) override {
    uint64_t left = length_ - done_;
    size_t want = left < max ? size_t(left) : max;
    size_t got = 0;
    while (got < want) {
      ssize_t n = ::pread(fd_->get(), static_cast<char*>(out) + got, want - got,
                          off_t(offset_ + done_ + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) { failed_ = true; break; }
      got += size_t(n);
    }
    done_ += got;
    return got;
  }
  bool Failed() const override { return failed_; }
  int FileDescriptor(uint64_t* offset) const override {
    *offset = offset_ + done_;
    return fd_->get();
  }
  void Skip(size_t n) override { done_ += n < length_ - done_ ? n : length_ - done_; }
  void Fail() override { failed_ = true; }
  std::unique_ptr<DataProducer> Slice(uint64_t offset, uint64_t length) const override {
    return std::make_unique<FileRangeProducer>(fd_, offset_ + offset, length);
  }

 private:
  std::shared_ptr<const Descriptor> fd_;
  uint64_t offset_, length_, done_ = 0;
  bool failed_ = false;
};

class HostFileWriter final : public ObjectWriter {
 public:
  HostFileWriter(Descriptor folder, Descriptor file, std::string tempName, std::string name,
                 std::shared_ptr<Usage> usage)
      : folder_(std::move(folder)), file_(std::move(file)), temp_(std::move(tempName)),
        name_(std::move(name)), usage_(std::move(usage)) {}
  ~HostFileWriter() override {
    if (committed_) return;
    ::unlinkat(folder_.get(), temp_.c_str(), 0);
    usage_->Release(written_);
  }
  bool Write(const void* data, size_t size) override {
    // The capacity is the camera's card: a full card refuses the data.
    if (!usage_->Reserve(size)) return false;
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    while (left) {
      ssize_t n = ::write(file_.get(), p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        usage_->Release(left);
        return false;
      }
      p += n;
      left -= size_t(n);
      written_ += uint64_t(n);
    }
    return true;
  }
  uint64_t written() const override { return written_; }
  bool Commit(std::string* finalName) override {
    if (::fsync(file_.get()) != 0) return false;
    file_ = Descriptor();  // closing also gives up the lock that marks it in flight
    // linkat() never replaces an existing file, so a clash picks the next name.
    for (int attempt = 1; attempt < 10000; ++attempt) {
      std::string candidate = NumberedName(name_, attempt);
      if (::linkat(folder_.get(), temp_.c_str(), folder_.get(), candidate.c_str(), 0) == 0) {
        ::unlinkat(folder_.get(), temp_.c_str(), 0);
        committed_ = true;
        *finalName = candidate;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

 private:
  Descriptor folder_, file_;
  std::string temp_, name_;
  std::shared_ptr<Usage> usage_;
  uint64_t written_ = 0;
  bool committed_ = false;
};

class HostDirectoryStorage final : public StorageBackend {
 public:
  HostDirectoryStorage(const std::string& root, uint64_t capacity)
      : root_(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
        usage_(std::make_shared<Usage>()) {
    usage_->capacity = capacity;
    if (!root_.valid()) return;
    usage_->used = Sweep(root_.get(), 0);
  }

  std::string Description() const override { return "Virtual Card"; }
  uint64_t Capacity() const override {
    struct statvfs s{};
    if (::fstatvfs(root_.get(), &s) != 0) return 0;
    uint64_t host = uint64_t(s.f_blocks) * s.f_frsize;
    return host < usage_->capacity ? host : usage_->capacity;
  }
  uint64_t FreeSpace() const override {
    struct statvfs s{};
    if (::fstatvfs(root_.get(), &s) != 0) return 0;
    uint64_t host = uint64_t(s.f_bavail) * s.f_frsize;
    uint64_t used = usage_->used;
    uint64_t card = used < usage_->capacity ? usage_->capacity - used : 0;
    return host < card ? host : card;
  }

  bool List(const std::string& folder, std::vector<StorageEntry>* entries) override {
    entries->clear();
    return ForEachEntry(OpenFolder(folder), [&](int dir, const std::string& name,
                                                const struct stat&) {
      if (name[0] == '.') return;  // ours (uploads in flight) or hidden
      StorageEntry e;
      if (StatAt(dir, name.c_str(), &e)) {
        e.name = name;
        entries->push_back(e);
      }
    });
  }

  bool Stat(const std::string& path, StorageEntry* entry) override {
    std::string name;
    Descriptor parent = OpenParent(path, &name);
    return parent.valid() && StatAt(parent.get(), name.c_str(), entry);
  }

  std::unique_ptr<DataProducer> OpenRange(const std::string& path, uint64_t offset,
                                          uint64_t length) override {
    std::string name;
    Descriptor parent = OpenParent(path, &name);
    if (!parent.valid()) return nullptr;
    auto fd = std::make_shared<Descriptor>(
        ::openat(parent.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st{};
    if (!fd->valid() || ::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    return std::make_unique<FileRangeProducer>(std::move(fd), offset, length);
  }

  std::unique_ptr<ObjectWriter> Create(const std::string& folder,
                                       const std::string& name) override {
    Descriptor dir = OpenFolder(folder);
    if (!dir.valid()) return nullptr;
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
      char temp[32];
      std::snprintf(temp, sizeof temp, "%s%012llx", kUploadPrefix,
                    static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
      Descriptor file(::openat(dir.get(), temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               0644));
      if (!file.valid()) {
        if (errno == EEXIST) continue;
        return nullptr;
      }
      // Held while the upload is in flight; a file nobody holds was left by a
      // writer that died, and the next opening of the storage removes it.
      ::flock(file.get(), LOCK_EX | LOCK_NB);
      return std::make_unique<HostFileWriter>(std::move(dir), std::move(file), temp, name, usage_);
    }
    return nullptr;
  }

  bool MakeFolder(const std::string& folder, const std::string& name) override {
    Descriptor dir = OpenFolder(folder);
    if (!dir.valid()) return false;
    if (::mkdirat(dir.get(), name.c_str(), 0755) == 0) return true;
    struct stat st{};
    return errno == EEXIST && ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(st.st_mode);
  }

  bool Remove(const std::string& path, bool isFolder) override {
    std::string name;
    Descriptor parent = OpenParent(path, &name);
    if (!parent.valid()) return false;
    StorageEntry e;
    if (!StatAt(parent.get(), name.c_str(), &e) || e.isFolder != isFolder) return false;
    if (::unlinkat(parent.get(), name.c_str(), isFolder ? AT_REMOVEDIR : 0) != 0) return false;
    usage_->Release(e.size);
    return true;
  }

  bool SetReadOnly(const std::string& path, bool readOnly) override {
    std::string name;
    Descriptor parent = OpenParent(path, &name);
    if (!parent.valid()) return false;
    // fchmodat follows links; a descriptor opened without following does not.
    Descriptor file(::openat(parent.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st{};
    return file.valid() && ::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::fchmod(file.get(), readOnly ? 0444 : 0644) == 0;
  }

 private:
  // The folder at a relative path, opened component by component.
  Descriptor OpenFolder(const std::string& folder) const {
    Descriptor dir = OpenFolderAt(root_.get(), ".");
    size_t at = 0;
    while (dir.valid() && at < folder.size()) {
      size_t slash = folder.find('/', at);
      if (slash == std::string::npos) slash = folder.size();
      std::string part = folder.substr(at, slash - at);
      if (part.empty() || part == "." || part == "..") return Descriptor();
      dir = OpenFolderAt(dir.get(), part.c_str());
      at = slash + 1;
    }
    return dir;
  }
  // The folder that holds path, and path's last component.
  Descriptor OpenParent(const std::string& path, std::string* name) const {
    size_t slash = path.rfind('/');
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name->empty() || *name == "." || *name == "..") return Descriptor();
    return OpenFolder(slash == std::string::npos ? std::string() : path.substr(0, slash));
  }

  // Removes uploads that a writer left when it died, and gives the bytes the
  // files below dir hold.
  static uint64_t Sweep(int dir, int depth) {
    uint64_t bytes = 0;
    std::vector<std::string> folders;
    ForEachEntry(OpenFolderAt(dir, "."), [&](int fd, const std::string& name,
                                             const struct stat& st) {
      if (S_ISDIR(st.st_mode)) {
        if (name[0] != '.') folders.push_back(name);
      } else if (S_ISREG(st.st_mode)) {
        if (name.rfind(kUploadPrefix, 0) == 0 && Abandoned(fd, name)) {
          ::unlinkat(fd, name.c_str(), 0);
        } else {
          bytes += uint64_t(st.st_size);
        }
      }
    });
    if (depth + 1 >= kMaxDepth) return bytes;
    for (const std::string& name : folders) {
      Descriptor sub = OpenFolderAt(dir, name.c_str());
      if (sub.valid()) bytes += Sweep(sub.get(), depth + 1);
    }
    return bytes;
  }
  // An upload's writer holds its lock for as long as it lives.
  static bool Abandoned(int dir, const std::string& name) {
    Descriptor f(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    return f.valid() && ::flock(f.get(), LOCK_EX | LOCK_NB) == 0;
  }

  Descriptor root_;
  std::shared_ptr<Usage> usage_;
};

}  // namespace

std::unique_ptr<StorageBackend> MakeHostDirectoryStorage(const std::string& root,
                                                         uint64_t capacity) {
  return std::make_unique<HostDirectoryStorage>(root, capacity);
}

}  // namespace virtualcam
