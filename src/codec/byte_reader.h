// A cursor over received bytes that knows how many remain. Reads past the end
// fail and leave the cursor where it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ptpclass {

class ByteReader {
 public:
  ByteReader(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size) {}

  size_t offset() const { return offset_; }
  size_t remaining() const { return size_ - offset_; }
  const uint8_t* current() const { return data_ + offset_; }
  bool Has(size_t n) const { return n <= remaining(); }

  bool Skip(size_t n) {
    if (!Has(n)) return false;
    offset_ += n;
    return true;
  }
  bool Read(void* out, size_t n) {
    if (!Has(n)) return false;
    std::memcpy(out, data_ + offset_, n);
    offset_ += n;
    return true;
  }
  template <typename T>
  bool Read(T* out) {
    return Read(out, sizeof(T));
  }
  // Reads a little-endian value at an absolute offset without moving.
  template <typename T>
  bool PeekAt(size_t at, T* out) const {
    if (at > size_ || sizeof(T) > size_ - at) return false;
    std::memcpy(out, data_ + at, sizeof(T));
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

}  // namespace ptpclass
