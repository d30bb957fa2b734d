#include <gtest/gtest.h>

#include "session/grow_array.h"

namespace ptpclass {
namespace {

TEST(GrowArray, FirstAppendAllocatesOneThenGrowsByTheStep) {
  GrowArray<uint32_t> array;
  ASSERT_TRUE(array.Append(7));
  EXPECT_EQ(array.capacity(), 1);
  ASSERT_TRUE(array.Append(8));
  EXPECT_EQ(array.capacity(), 5);  // 1 + 4
  EXPECT_EQ(array[0], 7u);
  EXPECT_EQ(array[1], 8u);
}

TEST(GrowArray, GrowthStepFollowsCount) {
  struct Case {
    int32_t count;
    int32_t step;
  };
  for (Case c : {Case{8, 4}, Case{39, 4}, Case{80, 10}, Case{8191, 1023}, Case{8192, 1024},
                 Case{20000, 1024}}) {
    GrowArray<uint8_t> array;
    ASSERT_TRUE(array.Resize(c.count));
    ASSERT_EQ(array.capacity(), c.count);
    ASSERT_TRUE(array.Resize(c.count + 1));
    EXPECT_EQ(array.capacity(), c.count + c.step) << c.count;
  }
}

TEST(GrowArray, ExplicitGrowByAndLargeJumps) {
  GrowArray<uint8_t> array;
  ASSERT_TRUE(array.Resize(2, 100));
  ASSERT_TRUE(array.Resize(3));
  EXPECT_EQ(array.capacity(), 102);
  ASSERT_TRUE(array.Resize(500));  // larger than capacity + step: exactly the count
  EXPECT_EQ(array.capacity(), 500);
}

TEST(GrowArray, ShrinkKeepsStorageAndRegrowZeroFills) {
  GrowArray<uint32_t> array;
  ASSERT_TRUE(array.Resize(4));
  for (int i = 0; i < 4; ++i) array[i] = 0xAAAAAAAA;
  ASSERT_TRUE(array.Resize(2));
  EXPECT_EQ(array.capacity(), 4);
  EXPECT_EQ(array.count(), 2);
  ASSERT_TRUE(array.Resize(4));
  EXPECT_EQ(array[2], 0u);
  EXPECT_EQ(array[3], 0u);
  ASSERT_TRUE(array.Resize(0));
  EXPECT_EQ(array.data(), nullptr);
}

TEST(GrowArray, RemoveClosesGapAndShrinksToCount) {
  GrowArray<uint32_t> array;
  for (uint32_t v : {1u, 2u, 3u}) ASSERT_TRUE(array.Append(v));
  ASSERT_EQ(array.capacity(), 5);
  array.Remove(1);
  EXPECT_EQ(array.count(), 2);
  EXPECT_EQ(array.capacity(), 2);
  EXPECT_EQ(array[0], 1u);
  EXPECT_EQ(array[1], 3u);
  array.Remove(5);  // out of range: ignored
  EXPECT_EQ(array.count(), 2);
  array.Remove(0);
  array.Remove(0);
  EXPECT_EQ(array.count(), 0);
  EXPECT_EQ(array.data(), nullptr);
}

TEST(GrowArray, ImpossibleGrowthIsReportedAndLeavesArrayIntact) {
  GrowArray<uint64_t> array;
  ASSERT_TRUE(array.Append(42));
  EXPECT_FALSE(array.Resize(-1));
  EXPECT_FALSE(array.Resize(INT32_MAX, INT32_MAX));
  EXPECT_EQ(array.count(), 1);
  EXPECT_EQ(array[0], 42u);
}

}  // namespace
}  // namespace ptpclass
