// How an object transfer is cut into vendor chunk requests, and the progress
// figure reported between them.
#pragma once

#include <cstdint>

#include "ptpclass/records.h"

namespace ptpclass {

inline constexpr uint16_t kOpReadObjectPiece = 0x901B;   // object, offset, length, sequence
inline constexpr uint16_t kOpWriteObjectPiece = 0x9019;  // offset, length, sequence

// One past the last byte a 32-bit offset can address.
inline constexpr uint64_t kOffsetLimit = uint64_t{1} << 32;
// The size a camera reports for an object of 4 GiB or more.
inline constexpr uint32_t kSizeTooLarge = 0xFFFFFFFF;

struct ChunkPiece {
  uint32_t length;
  uint32_t sequence;
};

// The next read request of a range of count bytes of which done have come,
// in chunks of at most capacity bytes.
inline ChunkPiece NextReadPiece(uint32_t done, uint32_t count, uint32_t capacity) {
  if (done == 0) return count > capacity ? ChunkPiece{capacity, kChunkFirst}
                                         : ChunkPiece{count, kChunkWhole};
  if (uint64_t{done} + capacity >= count) return {count - done, kChunkLast};
  return {capacity, kChunkMiddle};
}

// The sequence of a written piece of length bytes after sent of total bytes.
inline uint32_t WriteSequence(uint32_t sent, uint32_t length, uint32_t total) {
  if (sent == 0) return length < total ? kChunkFirst : kChunkWhole;
  return uint64_t{sent} + length < total ? kChunkMiddle : kChunkLast;
}

// A transfer stopped after this request leaves the camera's sequence open.
inline bool LeavesSequenceOpen(uint32_t sequence) {
  return sequence == kChunkFirst || sequence == kChunkMiddle;
}

// done / ceil(total / 100), in 64 bits so that large totals do not wrap.
inline uint32_t ChunkPercent(uint32_t done, uint32_t total) {
  const uint64_t step = (uint64_t{total} + 99) / 100;
  return step == 0 ? 0 : static_cast<uint32_t>(done / step);
}

}  // namespace ptpclass
