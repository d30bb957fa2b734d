// A transfer's progress on standard error: bytes, rate and time left. Drawn
// only on a terminal and only once a transfer has taken more than a moment.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace ptpctl {

class ProgressBar {
 public:
  ProgressBar(std::string label, uint64_t total, bool enabled);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Update(uint64_t done);
  // Clears the bar's line; nothing is left behind on the terminal.
  void Finish();

 private:
  void Draw(bool force);

  std::string label_;
  uint64_t total_;
  uint64_t done_ = 0;
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace ptpctl
