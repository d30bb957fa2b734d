// Where a storage's objects live. Paths are relative to the storage root,
// '/'-separated, built only from names the backend listed or from names that
// passed SanitizeObjectName, so none can leave the root.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data_stream.h"

namespace virtualcam {

struct StorageEntry {
  std::string name;
  bool isFolder = false;
  uint64_t size = 0;
  int64_t modified = 0;  // seconds since 1970 UTC
  bool readOnly = false;
};

// An object being written; nothing is visible until Commit.
class ObjectWriter {
 public:
  virtual ~ObjectWriter() = default;
  virtual bool Write(const void* data, size_t size) = 0;
  virtual uint64_t written() const = 0;
  // Publishes the object under its name, or a free variant of it; the name
  // used is stored in finalName.
  virtual bool Commit(std::string* finalName) = 0;
};

class StorageBackend {
 public:
  virtual ~StorageBackend() = default;
  virtual std::string Description() const = 0;
  virtual uint64_t Capacity() const = 0;
  virtual uint64_t FreeSpace() const = 0;
  virtual bool List(const std::string& folder, std::vector<StorageEntry>* entries) = 0;
  virtual bool Stat(const std::string& path, StorageEntry* entry) = 0;
  // length bytes from offset, read as the link pulls them.
  virtual std::unique_ptr<DataProducer> OpenRange(const std::string& path, uint64_t offset,
                                                  uint64_t length) = 0;
  virtual std::unique_ptr<ObjectWriter> Create(const std::string& folder,
                                               const std::string& name) = 0;
  // Succeeds when the folder exists afterwards.
  virtual bool MakeFolder(const std::string& folder, const std::string& name) = 0;
  virtual bool Remove(const std::string& path, bool isFolder) = 0;
  virtual bool SetReadOnly(const std::string& path, bool readOnly) = 0;
};

std::string JoinPath(const std::string& folder, const std::string& name);

// Makes a name from an initiator safe as one path component: separators and
// control characters become '_', a leading dot too (hidden names are the
// storage's own), and "" becomes "unnamed". At most 200 bytes.
std::string SanitizeObjectName(const std::string& name);

// "stem_2.ext" for attempt 2, the name itself for attempt 1.
std::string NumberedName(const std::string& name, int attempt);

// The card a host directory stands for: its capacity, reported by
// StorageInfo and enforced on uploads, captures and the sample images.
inline constexpr uint64_t kDefaultCardCapacity = 4ull << 30;

// What a host folder's storage leaves free on the host's file system: 2% of
// it, and never less than this.
inline constexpr uint64_t kMinHostReserve = 64ull << 20;
uint64_t HostReserve(uint64_t fileSystemSize);

// Opening removes uploads that a writer left behind when it died.
std::unique_ptr<StorageBackend> MakeHostDirectoryStorage(const std::string& root,
                                                         uint64_t capacity = kDefaultCardCapacity);
std::unique_ptr<StorageBackend> MakeMemoryStorage(uint64_t capacity);

}  // namespace virtualcam
