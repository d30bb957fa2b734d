// A storage held in memory, for tests: nothing touches the disk.
#include <algorithm>
#include <ctime>
#include <map>
#include <mutex>

#include "storage_backend.h"

namespace virtualcam {
namespace {

struct MemoryNode {
  bool isFolder = false;
  std::shared_ptr<const std::vector<uint8_t>> data;
  int64_t modified = 0;
  bool readOnly = false;
};

struct MemoryFiles {
  std::mutex mutex;
  std::map<std::string, MemoryNode> nodes;  // by full relative path
  uint64_t capacity = 0;
  uint64_t used = 0;
};

std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

class MemoryRangeProducer final : public DataProducer {
 public:
  MemoryRangeProducer(std::shared_ptr<const std::vector<uint8_t>> data, uint64_t offset,
                      uint64_t length)
      : data_(std::move(data)), offset_(offset), length_(length) {}
  uint64_t Size() const override { return length_; }
  size_t Read(void* out, size_t max) override {
    uint64_t left = length_ - done_;
    size_t n = left < max ? size_t(left) : max;
    uint64_t at = offset_ + done_;
    if (at > data_->size()) at = data_->size();
    if (n > data_->size() - at) { n = size_t(data_->size() - at); failed_ = true; }
    std::copy_n(data_->data() + at, n, static_cast<uint8_t*>(out));
    done_ += n;
    return n;
  }
  bool Failed() const override { return failed_; }
  std::unique_ptr<DataProducer> Slice(uint64_t offset, uint64_t length) const override {
    return std::make_unique<MemoryRangeProducer>(data_, offset_ + offset, length);
  }

 private:
  std::shared_ptr<const std::vector<uint8_t>> data_;
  uint64_t offset_, length_, done_ = 0;
  bool failed_ = false;
};

class MemoryWriter final : public ObjectWriter {
 public:
  MemoryWriter(std::shared_ptr<MemoryFiles> files, std::string folder, std::string name)
      : files_(std::move(files)), folder_(std::move(folder)), name_(std::move(name)) {}
  bool Write(const void* data, size_t size) override {
    {
      std::lock_guard<std::mutex> lock(files_->mutex);
      if (size > files_->capacity - files_->used - bytes_.size()) return false;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
    return true;
  }
  uint64_t written() const override { return bytes_.size(); }
  bool Commit(std::string* finalName) override {
    std::lock_guard<std::mutex> lock(files_->mutex);
    if (!folder_.empty() && !files_->nodes.count(folder_)) return false;
    if (bytes_.size() > files_->capacity - files_->used) return false;
    for (int attempt = 1; attempt < 10000; ++attempt) {
      std::string candidate = NumberedName(name_, attempt);
      std::string path = JoinPath(folder_, candidate);
      if (files_->nodes.count(path)) continue;
      MemoryNode node;
      node.data = std::make_shared<const std::vector<uint8_t>>(std::move(bytes_));
      node.modified = int64_t(std::time(nullptr));
      files_->used += node.data->size();
      files_->nodes[path] = std::move(node);
      *finalName = candidate;
      return true;
    }
    return false;
  }

 private:
  std::shared_ptr<MemoryFiles> files_;
  std::string folder_, name_;
  std::vector<uint8_t> bytes_;
};

class MemoryStorage final : public StorageBackend {
 public:
  explicit MemoryStorage(uint64_t capacity) : files_(std::make_shared<MemoryFiles>()) {
    files_->capacity = capacity;
  }
  std::string Description() const override { return "Memory Card"; }
  uint64_t Capacity() const override { return files_->capacity; }
  uint64_t FreeSpace() const override {
    std::lock_guard<std::mutex> lock(files_->mutex);
    return files_->capacity - files_->used;
  }
  bool List(const std::string& folder, std::vector<StorageEntry>* entries) override {
    entries->clear();
    std::lock_guard<std::mutex> lock(files_->mutex);
    if (!folder.empty() && !files_->nodes.count(folder)) return false;
    for (const auto& [path, node] : files_->nodes) {
      if (ParentOf(path) != folder) continue;
      StorageEntry e;
      e.name = folder.empty() ? path : path.substr(folder.size() + 1);
      Fill(node, &e);
      entries->push_back(e);
    }
    return true;
  }
  bool Stat(const std::string& path, StorageEntry* entry) override {
    std::lock_guard<std::mutex> lock(files_->mutex);
    auto it = files_->nodes.find(path);
    if (it == files_->nodes.end()) return false;
    Fill(it->second, entry);
    return true;
  }
  std::unique_ptr<DataProducer> OpenRange(const std::string& path, uint64_t offset,
                                          uint64_t length) override {
    std::lock_guard<std::mutex> lock(files_->mutex);
    auto it = files_->nodes.find(path);
    if (it == files_->nodes.end() || it->second.isFolder) return nullptr;
    return std::make_unique<MemoryRangeProducer>(it->second.data, offset, length);
  }
  std::unique_ptr<ObjectWriter> Create(const std::string& folder,
                                       const std::string& name) override {
    return std::make_unique<MemoryWriter>(files_, folder, name);
  }
  bool MakeFolder(const std::string& folder, const std::string& name) override {
    std::lock_guard<std::mutex> lock(files_->mutex);
    if (!folder.empty() && !files_->nodes.count(folder)) return false;
    auto& node = files_->nodes[JoinPath(folder, name)];
    if (!node.isFolder && node.data) return false;
    node.isFolder = true;
    node.modified = int64_t(std::time(nullptr));
    return true;
  }
  bool Remove(const std::string& path, bool isFolder) override {
    std::lock_guard<std::mutex> lock(files_->mutex);
    auto it = files_->nodes.find(path);
    if (it == files_->nodes.end() || it->second.isFolder != isFolder) return false;
    if (isFolder) {
      for (const auto& [p, n] : files_->nodes)
        if (ParentOf(p) == path) return false;
    } else {
      files_->used -= it->second.data->size();
    }
    files_->nodes.erase(it);
    return true;
  }
  bool SetReadOnly(const std::string& path, bool readOnly) override {
    std::lock_guard<std::mutex> lock(files_->mutex);
    auto it = files_->nodes.find(path);
    if (it == files_->nodes.end()) return false;
    it->second.readOnly = readOnly;
    return true;
  }

 private:
  static void Fill(const MemoryNode& node, StorageEntry* e) {
    e->isFolder = node.isFolder;
    e->size = node.data ? node.data->size() : 0;
    e->modified = node.modified;
    e->readOnly = node.readOnly;
  }
  std::shared_ptr<MemoryFiles> files_;
};

}  // namespace

std::unique_ptr<StorageBackend> MakeMemoryStorage(uint64_t capacity) {
  return std::make_unique<MemoryStorage>(capacity);
}

}  // namespace virtualcam
