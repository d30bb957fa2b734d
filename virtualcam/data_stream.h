// The two directions of a data phase, both moved in pieces: the responder never
// needs a whole object in memory, whatever its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace virtualcam {

// Data the responder sends: its size is known before the first byte moves.
class DataProducer {
 public:
  virtual ~DataProducer() = default;
  virtual uint64_t Size() const = 0;
  // Copies up to max bytes of what remains; 0 at the end. A short stream (an
  // I/O error) ends early and Failed() tells.
  virtual size_t Read(void* out, size_t max) = 0;
  virtual bool Failed() const { return false; }

  // Data that lies in a file may leave by the kernel's own copy (sendfile):
  // the descriptor and the file offset of the next byte, or -1. Whoever
  // sends that way reports what went with Skip, or a failure with Fail.
  virtual int FileDescriptor(uint64_t* offset) const {
    (void)offset;
    return -1;
  }
  virtual void Skip(size_t n) { (void)n; }
  virtual void Fail() {}
  // All Size() bytes, where they lie in memory and nothing was read yet.
  virtual const uint8_t* Bytes() const { return nullptr; }
  // length bytes from offset within this producer's range, sharing what it
  // opened (a chunked read opens its object once); null where it cannot.
  virtual std::unique_ptr<DataProducer> Slice(uint64_t offset, uint64_t length) const {
    (void)offset;
    (void)length;
    return nullptr;
  }
};

// Data the initiator sends, consumed in pieces.
class DataSource {
 public:
  virtual ~DataSource() = default;
  virtual uint64_t Remaining() const = 0;
  virtual size_t Read(void* out, size_t max) = 0;
};

class MemoryProducer final : public DataProducer {
 public:
  explicit MemoryProducer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  const uint8_t* Bytes() const override { return offset_ ? nullptr : bytes_.data(); }
  size_t Read(void* out, size_t max) override {
    size_t n = bytes_.size() - offset_;
    if (n > max) n = max;
    if (n) std::memcpy(out, bytes_.data() + offset_, n);
    offset_ += n;
    return n;
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t offset_ = 0;
};

// A view of bytes the caller keeps alive for the call.
class MemorySource final : public DataSource {
 public:
  MemorySource(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  uint64_t Remaining() const override { return size_ - offset_; }
  size_t Read(void* out, size_t max) override {
    size_t n = size_ - offset_;
    if (n > max) n = max;
    if (n) std::memcpy(out, data_ + offset_, n);
    offset_ += n;
    return n;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

// Reads all of a small incoming dataset, refusing more than limit bytes.
inline bool ReadAllBounded(DataSource* source, size_t limit, std::vector<uint8_t>* out) {
  out->clear();
  if (!source) return true;
  if (source->Remaining() > limit) return false;
  out->resize(static_cast<size_t>(source->Remaining()));
  size_t got = 0;
  while (got < out->size()) {
    size_t n = source->Read(out->data() + got, out->size() - got);
    if (n == 0) break;
    got += n;
  }
  out->resize(got);
  return true;
}

inline std::unique_ptr<DataProducer> MakeProducer(std::vector<uint8_t> bytes) {
  return std::make_unique<MemoryProducer>(std::move(bytes));
}

}  // namespace virtualcam
