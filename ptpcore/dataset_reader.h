// A cursor over received dataset bytes that knows how many remain; whatever a
// count in the data claims, no read goes past the end.
//  - Checked reads (Read, Skip, PeekAt) say whether they fit and, when they
//    do not, leave the cursor where it was.
//  - Field reads (U8 .. U64, String) give 0 or "" once the data run out and
//    stay failed from then on; ok() tells whether every one fitted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace ptpcore {

class DatasetReader {
 public:
  DatasetReader(const void* data, size_t size)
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
  // A value as it lies in the data: little-endian, like the host.
  template <typename T>
  bool Read(T* out) {
    return Read(out, sizeof(T));
  }
  // Reads a value at an absolute offset without moving.
  template <typename T>
  bool PeekAt(size_t at, T* out) const {
    if (at > size_ || sizeof(T) > size_ - at) return false;
    std::memcpy(out, data_ + at, sizeof(T));
    return true;
  }

  bool ok() const { return ok_; }
  uint8_t U8() {
    uint8_t b[1] = {};
    Field(b, 1);
    return b[0];
  }
  uint16_t U16() {
    uint8_t b[2] = {};
    Field(b, 2);
    return uint16_t(b[0] | b[1] << 8);
  }
  uint32_t U32() {
    uint8_t b[4] = {};
    Field(b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  uint64_t U64() {
    const uint64_t low = U32();
    return low | uint64_t(U32()) << 32;
  }
  // A PTP string decoded to UTF-8; a missing terminator is tolerated.
  std::string String();

 private:
  void Field(void* out, size_t n) {
    if (!ok_ || !Read(out, n)) ok_ = false;
  }

  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
  bool ok_ = true;
};

}  // namespace ptpcore
