#include <gtest/gtest.h>

#include <vector>

#include "ptpcore/chunk_plan.h"

namespace ptpcore {

bool operator==(const ChunkPiece& a, const ChunkPiece& b) {
  return a.length == b.length && a.sequence == b.sequence;
}

}  // namespace ptpcore

namespace {

using namespace ptpcore;

// The pieces a whole read of count bytes is asked in, when each comes in full.
std::vector<ChunkPiece> ReadPlan(uint32_t count, uint32_t capacity) {
  std::vector<ChunkPiece> pieces;
  uint32_t done = 0;
  do {
    pieces.push_back(NextReadPiece(done, count, capacity));
    done += pieces.back().length;
  } while (done < count && pieces.size() < 10);
  return pieces;
}

TEST(ChunkPlan, ReadsAreCutIntoFirstMiddleAndLastPieces) {
  struct Case {
    uint32_t count, capacity;
    std::vector<ChunkPiece> pieces;
  };
  const Case cases[] = {
      {0, 100, {{0, kSequenceWhole}}},
      {100, 100, {{100, kSequenceWhole}}},
      {101, 100, {{100, kSequenceFirst}, {1, kSequenceLast}}},
      {250, 100, {{100, kSequenceFirst}, {100, kSequenceMiddle}, {50, kSequenceLast}}},
      {200, 100, {{100, kSequenceFirst}, {100, kSequenceLast}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadPlan(c.count, c.capacity), c.pieces) << c.count;
  // Near the top of the 32-bit range the end is still found without wrapping.
  EXPECT_EQ(NextReadPiece(0xFFFFFF00u, 0xFFFFFFFFu, 0x1000),
            (ChunkPiece{0xFF, kSequenceLast}));
}

TEST(ChunkPlan, WritesKnowTheirPlaceAndWhichStopsLeaveTheSequenceOpen) {
  struct Case {
    uint32_t sent, length, total, sequence;
  };
  const Case cases[] = {
      {0, 10, 10, kSequenceWhole},       {0, 4, 10, kSequenceFirst},
      {4, 4, 10, kSequenceMiddle},       {8, 2, 10, kSequenceLast},
      {0xFFFFFFF0u, 0x20, 0xFFFFFFFFu, kSequenceLast},  // no wrap past 4 GiB
  };
  for (const Case& c : cases)
    EXPECT_EQ(WriteSequence(c.sent, c.length, c.total), c.sequence) << c.sent << "+" << c.length;
  EXPECT_FALSE(LeavesSequenceOpen(kSequenceWhole));
  EXPECT_TRUE(LeavesSequenceOpen(kSequenceFirst));
  EXPECT_TRUE(LeavesSequenceOpen(kSequenceMiddle));
  EXPECT_FALSE(LeavesSequenceOpen(kSequenceLast));
}

TEST(ChunkPlan, PercentDoesNotWrapForLargeTotals) {
  EXPECT_EQ(ChunkPercent(0, 0), 0u);
  EXPECT_EQ(ChunkPercent(50, 100), 50u);
  EXPECT_EQ(ChunkPercent(100, 100), 100u);
  // total + 99 would wrap to 98 in 32 bits and make the step 0.
  EXPECT_EQ(ChunkPercent(0xFFFFFFFFu, 0xFFFFFFFFu), 99u);
  EXPECT_EQ(ChunkPercent(0x80000000u, 0xFFFFFFFFu), 49u);
}

}  // namespace
