// How an object transfer is cut into chunk requests (op::kReadObjectChunk,
// op::kWriteObjectChunk), and the progress figure reported between them.
#pragma once

#include <cstdint>

namespace ptpcore {

// A chunk's place in its sequence, as the camera takes it in the request.
inline constexpr uint32_t kSequenceWhole = 0;
inline constexpr uint32_t kSequenceFirst = 1;
inline constexpr uint32_t kSequenceMiddle = 2;
inline constexpr uint32_t kSequenceLast = 3;

// One past the last byte a 32-bit offset can address.
inline constexpr uint64_t kOffsetLimit = uint64_t{1} << 32;

struct ChunkPiece {
  uint32_t length;
  uint32_t sequence;
};

// The next read request of a range of count bytes of which done have come,
// in chunks of at most capacity bytes.
inline ChunkPiece NextReadPiece(uint32_t done, uint32_t count, uint32_t capacity) {
  if (done == 0) return count > capacity ? ChunkPiece{capacity, kSequenceFirst}
                                         : ChunkPiece{count, kSequenceWhole};
  if (uint64_t{done} + capacity >= count) return {count - done, kSequenceLast};
  return {capacity, kSequenceMiddle};
}

// The sequence of a written piece of length bytes after sent of total bytes.
inline uint32_t WriteSequence(uint32_t sent, uint32_t length, uint32_t total) {
  if (sent == 0) return length < total ? kSequenceFirst : kSequenceWhole;
  return uint64_t{sent} + length < total ? kSequenceMiddle : kSequenceLast;
}

// A transfer stopped after this request leaves the camera's sequence open.
inline bool LeavesSequenceOpen(uint32_t sequence) {
  return sequence == kSequenceFirst || sequence == kSequenceMiddle;
}

// done / ceil(total / 100), in 64 bits so that large totals do not wrap.
inline uint32_t ChunkPercent(uint32_t done, uint32_t total) {
  const uint64_t step = (uint64_t{total} + 99) / 100;
  return step == 0 ? 0 : static_cast<uint32_t>(done / step);
}

}  // namespace ptpcore
