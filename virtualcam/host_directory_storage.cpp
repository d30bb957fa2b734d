// A storage backed by a directory of the host, so that what one process
// captures or uploads the next one sees.
//
// Every path is opened from the root one component at a time, never through
// a link, so a folder that someone swaps for a symbolic link after it was
// listed leads nowhere outside the storage.
#include <atomic>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "host/files.h"
#include "storage_backend.h"

namespace virtualcam {
uint64_t HostReserve(uint64_t total) {
  const uint64_t share = total / 50;  // 2%
  return share > kMinHostReserve ? share : kMinHostReserve;
}

namespace {

constexpr char kUploadPrefix[] = ".upload-";
constexpr int kMaxDepth = 16;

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

bool StatAt(const host::Folder& dir, const std::string& name, StorageEntry* e) {
  host::EntryInfo info;
  // A symbolic link is never followed out of the storage.
  if (!dir.Stat(name, &info) || info.kind == host::EntryKind::kOther) return false;
  e->isFolder = info.kind == host::EntryKind::kFolder;
  e->size = e->isFolder ? 0 : info.size;
  e->modified = info.modified;
  e->readOnly = !e->isFolder && info.readOnly;
  return true;
}

// The open file shared by a whole object and the ranges cut from it, so a
// chunked read opens the file once.
class FileRangeProducer final : public DataProducer {
 public:
  FileRangeProducer(std::shared_ptr<const host::File> fd, uint64_t offset, uint64_t length)
      : fd_(std::move(fd)), offset_(offset), length_(length) {}
  uint64_t Size() const override { return length_; }
  size_t Read(void* out, size_t max) override {
    uint64_t left = length_ - done_;
    size_t want = left < max ? size_t(left) : max;
    size_t got = 0;
    while (got < want) {
      int64_t n = fd_->ReadAt(static_cast<char*>(out) + got, want - got, offset_ + done_ + got);
      if (n <= 0) { failed_ = true; break; }
      got += size_t(n);
    }
    done_ += got;
    return got;
  }
  bool Failed() const override { return failed_; }
  int FileDescriptor(uint64_t* offset) const override {
    *offset = offset_ + done_;
    return int(fd_->native());
  }
  void Skip(size_t n) override { done_ += n < length_ - done_ ? n : length_ - done_; }
  void Fail() override { failed_ = true; }
  std::unique_ptr<DataProducer> Slice(uint64_t offset, uint64_t length) const override {
    return std::make_unique<FileRangeProducer>(fd_, offset_ + offset, length);
  }

 private:
  std::shared_ptr<const host::File> fd_;
  uint64_t offset_, length_, done_ = 0;
  bool failed_ = false;
};

class HostFileWriter final : public ObjectWriter {
 public:
  HostFileWriter(host::Folder folder, host::File file, std::string tempName, std::string name,
                 std::shared_ptr<Usage> usage)
      : folder_(std::move(folder)), file_(std::move(file)), temp_(std::move(tempName)),
        name_(std::move(name)), usage_(std::move(usage)) {}
  ~HostFileWriter() override {
    if (committed_) return;
    folder_.RemoveFile(temp_);
    usage_->Release(written_);
  }
  bool Write(const void* data, size_t size) override {
    // The capacity is the camera's card: a full card refuses the data.
    if (!usage_->Reserve(size)) return false;
    if (!file_.WriteAll(data, size)) {
      usage_->Release(size);  // the upload fails, and its file goes with it
      return false;
    }
    written_ += size;
    return true;
  }
  uint64_t written() const override { return written_; }
  bool Commit(std::string* finalName) override {
    if (!file_.Sync()) return false;
    file_.Close();  // closing also gives up the lock that marks it in flight
    // The move never replaces an existing file, so a clash picks the next name.
    for (int attempt = 1; attempt < 10000; ++attempt) {
      std::string candidate = NumberedName(name_, attempt);
      host::FsResult r = folder_.MoveNoReplace(temp_, candidate);
      if (r == host::FsResult::kOk) {
        committed_ = true;
        *finalName = candidate;
        return true;
      }
      if (r != host::FsResult::kExists) return false;
    }
    return false;
  }

 private:
  host::Folder folder_;
  host::File file_;
  std::string temp_, name_;
  std::shared_ptr<Usage> usage_;
  uint64_t written_ = 0;
  bool committed_ = false;
};

class HostDirectoryStorage final : public StorageBackend {
 public:
  HostDirectoryStorage(const std::string& root, uint64_t capacity)
      : root_(host::Folder::Open(root)), usage_(std::make_shared<Usage>()) {
    usage_->capacity = capacity;
    if (!root_.valid()) return;
    usage_->used = Sweep(root_, 0);
  }

  std::string Description() const override { return "Virtual Card"; }
  uint64_t Capacity() const override {
    uint64_t host = 0, available = 0;
    if (!root_.Space(&host, &available)) return 0;
    return host < usage_->capacity ? host : usage_->capacity;
  }
  uint64_t FreeSpace() const override {
    uint64_t total = 0, host = 0;
    if (!root_.Space(&total, &host)) return 0;
    // The host's file system keeps a reserve the camera never takes, so a
    // card larger than the disk reports StoreFull before the disk is full.
    const uint64_t reserve = HostReserve(total);
    host = host > reserve ? host - reserve : 0;
    uint64_t used = usage_->used;
    uint64_t card = used < usage_->capacity ? usage_->capacity - used : 0;
    return host < card ? host : card;
  }

  bool List(const std::string& folder, std::vector<StorageEntry>* entries) override {
    entries->clear();
    host::Folder dir = OpenFolder(folder);
    return dir.List([&](const std::string& name, const host::EntryInfo& info) {
      if (name[0] == '.') return;  // ours (uploads in flight) or hidden
      if (info.kind == host::EntryKind::kOther) return;
      StorageEntry e;
      e.name = name;
      e.isFolder = info.kind == host::EntryKind::kFolder;
      e.size = e.isFolder ? 0 : info.size;
      e.modified = info.modified;
      e.readOnly = !e.isFolder && info.readOnly;
      entries->push_back(e);
    });
  }

  bool Stat(const std::string& path, StorageEntry* entry) override {
    std::string name;
    host::Folder parent = OpenParent(path, &name);
    return parent.valid() && StatAt(parent, name, entry);
  }

  std::unique_ptr<DataProducer> OpenRange(const std::string& path, uint64_t offset,
                                          uint64_t length) override {
    std::string name;
    host::Folder parent = OpenParent(path, &name);
    if (!parent.valid()) return nullptr;
    auto fd = std::make_shared<host::File>(parent.OpenFile(name));
    if (!fd->valid()) return nullptr;
    return std::make_unique<FileRangeProducer>(std::move(fd), offset, length);
  }

  std::unique_ptr<ObjectWriter> Create(const std::string& folder,
                                       const std::string& name) override {
    host::Folder dir = OpenFolder(folder);
    if (!dir.valid()) return nullptr;
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
      char temp[32];
      std::snprintf(temp, sizeof temp, "%s%012llx", kUploadPrefix,
                    static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
      host::FsResult r;
      host::File file = dir.CreateNew(temp, &r);
      if (!file.valid()) {
        if (r == host::FsResult::kExists) continue;
        return nullptr;
      }
      // Held while the upload is in flight; a file nobody holds was left by a
      // writer that died, and the next opening of the storage removes it.
      file.TryLock();
      return std::make_unique<HostFileWriter>(std::move(dir), std::move(file), temp, name, usage_);
    }
    return nullptr;
  }

  bool MakeFolder(const std::string& folder, const std::string& name) override {
    host::Folder dir = OpenFolder(folder);
    if (!dir.valid()) return false;
    host::FsResult r = dir.MakeFolder(name);
    return r == host::FsResult::kOk || r == host::FsResult::kExists;
  }

  bool Remove(const std::string& path, bool isFolder) override {
    std::string name;
    host::Folder parent = OpenParent(path, &name);
    if (!parent.valid()) return false;
    StorageEntry e;
    if (!StatAt(parent, name, &e) || e.isFolder != isFolder) return false;
    if (!(isFolder ? parent.RemoveFolder(name) : parent.RemoveFile(name))) return false;
    usage_->Release(e.size);
    return true;
  }

  bool SetReadOnly(const std::string& path, bool readOnly) override {
    std::string name;
    host::Folder parent = OpenParent(path, &name);
    return parent.valid() && parent.SetReadOnly(name, readOnly);
  }

 private:
  // The folder at a relative path, opened component by component.
  host::Folder OpenFolder(const std::string& folder) const {
    host::Folder dir = root_.OpenFolder(".");
    size_t at = 0;
    while (dir.valid() && at < folder.size()) {
      size_t slash = folder.find('/', at);
      if (slash == std::string::npos) slash = folder.size();
      std::string part = folder.substr(at, slash - at);
      if (part.empty() || part == "." || part == "..") return host::Folder();
      dir = dir.OpenFolder(part);
      at = slash + 1;
    }
    return dir;
  }
  // The folder that holds path, and path's last component.
  host::Folder OpenParent(const std::string& path, std::string* name) const {
    size_t slash = path.rfind('/');
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name->empty() || *name == "." || *name == "..") return host::Folder();
    return OpenFolder(slash == std::string::npos ? std::string() : path.substr(0, slash));
  }

  // Removes uploads that a writer left when it died, and gives the bytes the
  // files below dir hold.
  static uint64_t Sweep(const host::Folder& dir, int depth) {
    uint64_t bytes = 0;
    std::vector<std::string> folders, abandoned;
    dir.List([&](const std::string& name, const host::EntryInfo& e) {
      if (e.kind == host::EntryKind::kFolder) {
        if (name[0] != '.') folders.push_back(name);
      } else if (e.kind == host::EntryKind::kFile) {
        if (name.rfind(kUploadPrefix, 0) == 0 && Abandoned(dir, name)) {
          abandoned.push_back(name);
        } else {
          bytes += e.size;
        }
      }
    });
    for (const std::string& name : abandoned) dir.RemoveFile(name);
    if (depth + 1 >= kMaxDepth) return bytes;
    for (const std::string& name : folders) {
      host::Folder sub = dir.OpenFolder(name);
      if (sub.valid()) bytes += Sweep(sub, depth + 1);
    }
    return bytes;
  }
  // An upload's writer holds its lock for as long as it lives.
  static bool Abandoned(const host::Folder& dir, const std::string& name) {
    host::File f = dir.OpenFile(name);
    return f.valid() && f.TryLock();
  }

  host::Folder root_;
  std::shared_ptr<Usage> usage_;
};

}  // namespace

std::unique_ptr<StorageBackend> MakeHostDirectoryStorage(const std::string& root,
                                                         uint64_t capacity) {
  return std::make_unique<HostDirectoryStorage>(root, capacity);
}

}  // namespace virtualcam
