// Command and response blocks sized header + data + 1 spare byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "platform/allocation.h"
#include "ptpclass/records.h"

namespace ptpclass {

// calloc: large blocks come as fresh zero pages at no cost.
class ZeroedBuffer {
 public:
  explicit ZeroedBuffer(size_t size)
      : data_(static_cast<uint8_t*>(platform::AllocateZeroed(size == 0 ? 1 : size, 1))),
        size_(data_ != nullptr ? size : 0) {}
  ZeroedBuffer(const ZeroedBuffer&) = delete;
  ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;
  ~ZeroedBuffer() { platform::Free(data_); }
  uint8_t* data() { return data_; }
  size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  uint8_t* data_;
  size_t size_;
};

// A transaction block, header + data capacity + 1 spare byte, zeroed whole:
// the transport gets no byte the library did not set, and one that reports
// more than it wrote hands on zeros, never stale heap bytes. A large block
// comes as fresh zero pages: most replies fill a few bytes of a block of the
// session's read size, and clearing it by hand (as calloc must once the heap
// has used that memory) cost more than the transfer it served, while only
// the pages the transport writes are ever touched.
class TransactionBuffer {
 public:
  static constexpr size_t kZeroPagesFrom = 64 * 1024;

  TransactionBuffer(size_t headerSize, size_t dataCapacity)
      : size_(headerSize + dataCapacity + 1), pages_(size_ >= kZeroPagesFrom) {
    data_ = static_cast<uint8_t*>(pages_ ? platform::AllocateZeroPages(size_)
                                         : platform::AllocateZeroed(size_, 1));
  }
  TransactionBuffer(const TransactionBuffer&) = delete;
  TransactionBuffer& operator=(const TransactionBuffer&) = delete;
  ~TransactionBuffer() {
    if (pages_) {
      platform::FreeZeroPages(data_, size_);
    } else {
      platform::Free(data_);
    }
  }
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }
  // Zeroes bytes [from, end of block) again before the block serves another
  // transaction.
  void ClearFrom(size_t from) {
    if (from < size_) std::memset(data_ + from, 0, size_ - from);
  }

 private:
  uint8_t* data_ = nullptr;
  size_t size_;
  bool pages_;
};

// A command header: opcode, up to five parameters (count = number given) and phase.
inline PtpCommandBlock CommandHeader(uint16_t opcode, std::initializer_list<uint32_t> params,
                                     uint32_t nextPhase) {
  PtpCommandBlock h{};
  h.opcode = opcode;
  uint32_t n = 0;
  for (uint32_t p : params) {
    if (n < 5) h.params[n++] = p;
  }
  h.paramCount = n;
  h.nextPhase = nextPhase;
  return h;
}

// A command block with room for dataCapacity outgoing bytes.
class CommandBlock {
 public:
  explicit CommandBlock(uint32_t dataCapacity = 0)
      : buffer_(kCommandHeaderSize, dataCapacity), capacity_(dataCapacity) {}
  bool ok() const { return static_cast<bool>(buffer_); }
  PtpCommandBlock* header() { return reinterpret_cast<PtpCommandBlock*>(buffer_.data()); }
  uint8_t* data() { return buffer_.data() + kCommandHeaderSize; }
  uint32_t dataCapacity() const { return capacity_; }
  // Before the block serves another transaction: the header, and the data
  // area past the length bytes the library has put there for it.
  void ClearHeader() { std::memset(buffer_.data(), 0, kCommandHeaderSize); }
  void ClearDataFrom(uint32_t length) { buffer_.ClearFrom(size_t{kCommandHeaderSize} + length); }
  // Sets opcode, parameters (count = number given) and phase.
  void Set(uint16_t opcode, std::initializer_list<uint32_t> params, uint32_t nextPhase) {
    *header() = CommandHeader(opcode, params, nextPhase);
  }

 private:
  TransactionBuffer buffer_;
  uint32_t capacity_;
};

// A response block with room for dataCapacity incoming bytes.
class ResponseBlock {
 public:
  explicit ResponseBlock(uint32_t dataCapacity = 0)
      : buffer_(kResponseHeaderSize, dataCapacity), capacity_(dataCapacity) {}
  bool ok() const { return static_cast<bool>(buffer_); }
  PtpResponseBlock* header() { return reinterpret_cast<PtpResponseBlock*>(buffer_.data()); }
  // Written by the transport, or by a camera-data answer that stands in for one.
  uint8_t* data() { return buffer_.data() + kResponseHeaderSize; }
  const uint8_t* data() const { return buffer_.data() + kResponseHeaderSize; }
  uint32_t dataCapacity() const { return capacity_; }
  // Zeroes the whole block again before it serves another transaction: the
  // transport may have written past the count it reported.
  void Clear() { buffer_.ClearFrom(0); }
  uint32_t param(int i) { PtpResponseBlock h; std::memcpy(&h, buffer_.data(), sizeof h); return h.params[i]; }
  // Data bytes actually received, never more than the block holds.
  uint32_t DataReceived(uint32_t received) const {
    if (received <= kResponseHeaderSize) return 0;
    uint32_t n = received - kResponseHeaderSize;
    return n < capacity_ ? n : capacity_;
  }

 private:
  TransactionBuffer buffer_;
  uint32_t capacity_;
};

}  // namespace ptpclass
