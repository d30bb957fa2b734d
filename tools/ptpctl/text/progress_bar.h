// A transfer's progress on standard error: bytes, rate and time left. Drawn
// only on a terminal and only once a transfer has taken more than a moment,
// always within the terminal's width so that it never wraps.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace ptpctl {

// Where one transfer stands within a run of several ("file 2 of 5").
struct TransferBatch {
  size_t index = 0;          // 1-based number of this file
  size_t count = 0;          // files in the run
  uint64_t doneBefore = 0;   // bytes of the run's earlier files
  uint64_t totalBytes = 0;   // bytes of the whole run
};

struct ProgressState {
  std::string label;         // printable already
  uint64_t done = 0, total = 0;
  double rate = 0;           // bytes per second
  const TransferBatch* batch = nullptr;
};

// One progress line no wider than width columns: the name is shortened
// first, then the least useful parts go.
std::string FormatProgressLine(const ProgressState& state, size_t width);
// Columns of text, counting each character once.
size_t TextColumns(const std::string& text);

class ProgressBar {
 public:
  ProgressBar(std::string label, uint64_t total, bool enabled, const TransferBatch* batch = nullptr);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Update(uint64_t done);
  // Clears the bar's line; nothing is left behind on the terminal.
  void Finish();

 private:
  void Draw(bool force);

  ProgressState state_;
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace ptpctl
