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

// A transaction block: the header and the spare byte after the data area
// are zeroed, the data area is not. Every reader stops at the count the
// transport reports and every writer sends only what it put there, so no
// byte of the area is used unwritten; clearing a whole maxReadSize block per
// call cost more than the transfer it served.
class HeaderZeroedBuffer {
 public:
  HeaderZeroedBuffer(size_t headerSize, size_t dataCapacity)
      : data_(static_cast<uint8_t*>(platform::Allocate(headerSize + dataCapacity + 1))),
        headerSize_(headerSize) {
    if (data_ == nullptr) return;
    std::memset(data_, 0, headerSize);
    data_[headerSize + dataCapacity] = 0;
  }
  HeaderZeroedBuffer(const HeaderZeroedBuffer&) = delete;
  HeaderZeroedBuffer& operator=(const HeaderZeroedBuffer&) = delete;
  ~HeaderZeroedBuffer() { platform::Free(data_); }
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }
  // Zeroes the header again, before the block serves another transaction.
  void ClearHeader() { std::memset(data_, 0, headerSize_); }

 private:
  uint8_t* data_;
  size_t headerSize_;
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
  void ClearHeader() { buffer_.ClearHeader(); }
  // Sets opcode, parameters (count = number given) and phase.
  void Set(uint16_t opcode, std::initializer_list<uint32_t> params, uint32_t nextPhase) {
    *header() = CommandHeader(opcode, params, nextPhase);
  }

 private:
  HeaderZeroedBuffer buffer_;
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
  void ClearHeader() { buffer_.ClearHeader(); }
  uint32_t param(int i) { PtpResponseBlock h; std::memcpy(&h, buffer_.data(), sizeof h); return h.params[i]; }
  // Data bytes actually received, never more than the block holds.
  uint32_t DataReceived(uint32_t received) const {
    if (received <= kResponseHeaderSize) return 0;
    uint32_t n = received - kResponseHeaderSize;
    return n < capacity_ ? n : capacity_;
  }

 private:
  HeaderZeroedBuffer buffer_;
  uint32_t capacity_;
};

}  // namespace ptpclass
