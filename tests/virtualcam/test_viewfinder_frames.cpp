// Live-view frames change from one to the next however far apart two are
// taken, so that a viewer comparing them sees the camera live.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "jpeg_maker.h"

namespace {

TEST(ViewfinderFrames, NoTwoOfTwoHundredLookAlike) {
  std::set<std::vector<uint8_t>> seen;
  for (uint32_t frame = 1; frame <= 200; ++frame) {
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(virtualcam::MakeViewfinderFrame(320, 240, frame, &jpeg));
    EXPECT_TRUE(seen.insert(jpeg).second) << "frame " << frame << " repeats an earlier one";
  }
}

}  // namespace
