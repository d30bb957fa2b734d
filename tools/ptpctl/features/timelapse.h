// The time-lapse schedule: frame k is due at start + k * interval, whatever
// earlier frames cost, so the sequence never drifts. A frame shot after its
// time is reported late and is shot all the same; only frames that fell in a
// gap while the camera was away are passed over, and reported as missed.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace ptpctl {

using SteadyTime = std::chrono::steady_clock::time_point;
using Milliseconds = std::chrono::milliseconds;

struct FrameReport {
  uint32_t frame = 0;       // 0-based
  SteadyTime due;
  Milliseconds late{0};     // how long after its time it was shot, when late
  bool isLate = false;
};

class FrameSchedule {
 public:
  // frames 0: no end. A frame counts as late once it is more than a tenth of
  // the interval (at least 10 ms) behind.
  FrameSchedule(SteadyTime start, std::chrono::nanoseconds interval, uint32_t frames);
  bool Finished() const { return frames_ != 0 && next_ >= frames_; }
  SteadyTime NextDue() const;
  // The next frame is being shot at now.
  FrameReport Take(SteadyTime now);
  uint32_t taken() const { return next_; }
  // After a gap (the camera was away): every frame due before now is passed
  // over except the last one, which is still shot, late. Returns the frames
  // passed over, for reporting; the schedule keeps its grid.
  std::vector<FrameReport> SkipMissed(SteadyTime now);

 private:
  SteadyTime start_;
  std::chrono::nanoseconds interval_;
  uint32_t frames_;
  uint32_t next_ = 0;
};

// "90", "90s", "500ms", "1.5m", "2h", "1h30m" -> milliseconds. Throws a
// ToolError (bad arguments) naming the option otherwise.
Milliseconds ParseDuration(const std::string& text, const std::string& option);

}  // namespace ptpctl
