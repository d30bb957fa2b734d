#include "features/timelapse.h"

#include <cmath>
#include <cstdlib>

#include "core/tool_error.h"

namespace ptpctl {

FrameSchedule::FrameSchedule(SteadyTime start, std::chrono::nanoseconds interval, uint32_t frames)
    : start_(start), interval_(interval), frames_(frames) {}

SteadyTime FrameSchedule::NextDue() const {
  return start_ + std::chrono::duration_cast<SteadyTime::duration>(interval_ * int64_t(next_));
}

FrameReport FrameSchedule::Take(SteadyTime now) {
  FrameReport report;
  report.frame = next_;
  report.due = NextDue();
  const auto tolerance = std::max<std::chrono::nanoseconds>(interval_ / 10, Milliseconds(10));
  if (now > report.due) {
    report.late = std::chrono::duration_cast<Milliseconds>(now - report.due);
    report.isLate = now - report.due > tolerance;
  }
  ++next_;
  return report;
}

std::vector<FrameReport> FrameSchedule::SkipMissed(SteadyTime now) {
  std::vector<FrameReport> missed;
  auto dueOf = [this](uint32_t frame) {
    return start_ + std::chrono::duration_cast<SteadyTime::duration>(interval_ * int64_t(frame));
  };
  // Frame next_ + 1 being due too means next_ fell in the gap.
  while (!Finished() && (frames_ == 0 || next_ + 1 < frames_) && dueOf(next_ + 1) <= now) {
    FrameReport report;
    report.frame = next_;
    report.due = dueOf(next_);
    report.late = std::chrono::duration_cast<Milliseconds>(now - report.due);
    report.isLate = true;
    missed.push_back(report);
    ++next_;
  }
  return missed;
}

Milliseconds ParseDuration(const std::string& text, const std::string& option) {
  auto bad = [&] {
    return ToolError(kExitUsage, option + " \"" + text + "\": expected a duration like 90, 90s, 500ms, 1.5m, 2h or 1h30m");
  };
  if (text.empty()) throw bad();
  double total = 0;
  const char* p = text.c_str();
  while (*p) {
    char* end = nullptr;
    const double value = std::strtod(p, &end);
    if (end == p || !std::isfinite(value) || value < 0) throw bad();
    p = end;
    double unit = 1000;  // seconds without a unit
    if (p[0] == 'm' && p[1] == 's') {
      unit = 1;
      p += 2;
    } else if (*p == 'h') {
      unit = 3600e3;
      ++p;
    } else if (*p == 'm') {
      unit = 60e3;
      ++p;
    } else if (*p == 's') {
      ++p;
    } else if (*p) {
      throw bad();
    }
    total += value * unit;
  }
  if (total > 1e12) throw bad();
  return Milliseconds(int64_t(std::llround(total)));
}

}  // namespace ptpctl
