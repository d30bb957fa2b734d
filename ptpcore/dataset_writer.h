// Builds PTP datasets little-endian, bounded: a dataset that would grow past
// its limit stops growing and reports overflow instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ptpcore {

class DatasetWriter {
 public:
  // A PTP string's units before its terminator, as its 8-bit count allows.
  static constexpr size_t kMaxStringUnits = 254;

  explicit DatasetWriter(size_t limit = 1 << 20) : limit_(limit) {}

  void U8(uint8_t v) { Put(&v, 1); }
  void U16(uint16_t v) { uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)}; Put(b, 2); }
  void U32(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    Put(b, 4);
  }
  void U64(uint64_t v) { U32(uint32_t(v)); U32(uint32_t(v >> 32)); }
  void Bytes(const void* data, size_t n) { Put(data, n); }
  // A PTP string from UTF-8: count byte of UTF-16 units with the terminator;
  // the empty string is a lone 0. Longer texts are cut at 254 units.
  void String(std::string_view utf8);
  void U16Array(const std::vector<uint16_t>& values) {
    U32(uint32_t(values.size()));
    for (uint16_t v : values) U16(v);
  }
  void U32Array(const std::vector<uint32_t>& values) {
    U32(uint32_t(values.size()));
    for (uint32_t v : values) U32(v);
  }

  bool overflow() const { return overflow_; }
  size_t size() const { return bytes_.size(); }
  std::vector<uint8_t>& bytes() { return bytes_; }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  // Out of line: inlined into callers, g++ 12 at -O2 misreads the vector's
  // growth as an overflow (-Wstringop-overflow, -Warray-bounds).
  void Put(const void* data, size_t n);

  std::vector<uint8_t> bytes_;
  size_t limit_;
  bool overflow_ = false;
};

}  // namespace ptpcore
