// A cursor over incoming dataset bytes; every read is checked against what
// remains, so a claimed count can never carry it past the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace virtualcam {

class DatasetReader {
 public:
  DatasetReader(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size) {}

  bool ok() const { return ok_; }
  size_t remaining() const { return size_ - offset_; }

  uint8_t U8() { uint8_t v = 0; Get(&v, 1); return v; }
  uint16_t U16() { uint8_t b[2] = {}; Get(b, 2); return uint16_t(b[0] | b[1] << 8); }
  uint32_t U32() {
    uint8_t b[4] = {};
    Get(b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  uint64_t U64() { uint64_t lo = U32(); return lo | uint64_t(U32()) << 32; }
  // A PTP string decoded to UTF-8; a missing terminator is tolerated.
  std::string String();

 private:
  void Get(void* out, size_t n) {
    if (!ok_ || n > remaining()) { ok_ = false; std::memset(out, 0, n); return; }
    std::memcpy(out, data_ + offset_, n);
    offset_ += n;
  }

  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
  bool ok_ = true;
};

}  // namespace virtualcam
