#include "progress_bar.h"

#include <cstdio>

#include "output.h"

namespace ptpctl {
namespace {

constexpr auto kQuietPeriod = std::chrono::milliseconds(500);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 24;

std::string Duration(double seconds) {
  if (seconds < 0 || seconds > 359999) return "--:--";
  const unsigned s = unsigned(seconds + 0.5);
  char text[16];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%02u:%02u", s / 60, s % 60);
  }
  return text;
}

}  // namespace

ProgressBar::ProgressBar(std::string label, uint64_t total, bool enabled)
    : label_(Printable(label)), total_(total), enabled_(enabled),
      started_(std::chrono::steady_clock::now()) {
  if (label_.size() > 28) label_ = label_.substr(0, 25) + "...";
}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(uint64_t done) {
  done_ = done;
  if (enabled_) Draw(false);
}

void ProgressBar::Draw(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && (now - started_ < kQuietPeriod || now - lastDraw_ < kRedrawInterval)) return;
  lastDraw_ = now;
  const double elapsed = std::chrono::duration<double>(now - started_).count();
  const double rate = elapsed > 0 ? double(done_) / elapsed : 0;
  const double fraction = total_ ? double(done_) / double(total_) : 1.0;
  const int filled = int(fraction * kBarWidth);
  std::string bar(size_t(filled > kBarWidth ? kBarWidth : filled), '#');
  bar.resize(kBarWidth, '.');
  const double left = rate > 0 && total_ >= done_ ? double(total_ - done_) / rate : -1;
  std::fprintf(stderr, "\r%-28s [%s] %3d%% %s / %s  %s/s  %s left\033[K", label_.c_str(),
               bar.c_str(), int(fraction * 100), HumanSize(done_).c_str(),
               HumanSize(total_).c_str(), HumanSize(uint64_t(rate)).c_str(),
               Duration(left).c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::Finish() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace ptpctl
