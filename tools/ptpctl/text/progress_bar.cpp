#include "text/progress_bar.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/console.h"
#include "text/output.h"

namespace ptpctl {
namespace {

constexpr auto kQuietPeriod = std::chrono::milliseconds(500);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr size_t kBarWidth = 24;
constexpr size_t kNarrowBarWidth = 10;
constexpr size_t kShortestName = 12;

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

bool StartsCharacter(char c) { return (uint8_t(c) & 0xC0) != 0x80; }

// The first n characters of text.
std::string Head(const std::string& text, size_t n) {
  size_t at = 0;
  for (size_t seen = 0; at < text.size(); ++at) {
    if (StartsCharacter(text[at]) && seen++ == n) break;
  }
  return text.substr(0, at);
}

// The last n characters of text.
std::string Tail(const std::string& text, size_t n) {
  size_t at = text.size();
  for (size_t seen = 0; at > 0 && seen < n;) {
    --at;
    if (StartsCharacter(text[at])) ++seen;
  }
  return text.substr(at);
}

// "IMG_00...01.JPG": the end (with the extension) matters most.
std::string Shorten(const std::string& name, size_t columns) {
  if (TextColumns(name) <= columns) return name;
  if (columns <= 3) return Head(name, columns);
  const size_t keep = columns - 3;
  return Head(name, keep / 3) + "..." + Tail(name, keep - keep / 3);
}

std::string Bar(double fraction, size_t width) {
  size_t filled = size_t(fraction * double(width));
  if (filled > width) filled = width;
  return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
}

size_t TerminalWidth() {
  if (const size_t columns = host::TerminalColumns(host::Stream::kError)) return columns;
  if (const char* columns = std::getenv("COLUMNS")) {
    const long n = std::strtol(columns, nullptr, 10);
    if (n > 0 && n < 10000) return size_t(n);
  }
  return 80;
}

}  // namespace

size_t TextColumns(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += StartsCharacter(c);
  return n;
}

std::string FormatProgressLine(const ProgressState& s, size_t width) {
  const TransferBatch* batch = s.batch && s.batch->count > 1 ? s.batch : nullptr;
  const uint64_t done = batch ? batch->doneBefore + s.done : s.done;
  const uint64_t total = batch ? batch->totalBytes : s.total;
  const double fraction = s.total ? double(s.done) / double(s.total) : 1.0;
  const double left = s.rate > 0 && total >= done ? double(total - done) / s.rate : -1;
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", int(fraction * 100));

  // Parts from the most to the least useful; the last ones go first when
  // the terminal is narrow.
  const std::string count =
      batch ? std::to_string(batch->index) + "/" + std::to_string(batch->count) + " " : "";
  std::vector<std::string> parts = {
      std::string(" ") + percent,
      " " + HumanSize(s.done) + " / " + HumanSize(s.total),
      batch ? ", all " + HumanSize(done) + " / " + HumanSize(total) : "",
      "  " + Duration(left) + " left",
      "  " + HumanSize(uint64_t(s.rate)) + "/s",
  };
  // The last column is left free: writing there wraps on some terminals.
  const size_t room = width > 1 ? width - 1 : 0;
  const size_t name = std::min(TextColumns(s.label), kShortestName);
  for (size_t kept = parts.size();; --kept) {
    std::string tail;
    for (size_t i = 0; i < kept; ++i) tail += parts[i];
    // A narrower bar before a part goes.
    for (size_t barWidth : {kBarWidth, kNarrowBarWidth}) {
      const std::string bar = " " + Bar(fraction, barWidth);
      const size_t fixed = TextColumns(count) + TextColumns(bar) + TextColumns(tail);
      if (fixed + name <= room || (kept == 0 && barWidth == kNarrowBarWidth)) {
        const size_t nameRoom = room > fixed ? room - fixed : 0;
        const std::string line = count + Shorten(s.label, nameRoom) + bar + tail;
        // Narrower than the shortest line: what fits of it.
        return TextColumns(line) > room ? Head(line, room) : line;
      }
    }
  }
}

ProgressBar::ProgressBar(std::string label, uint64_t total, bool enabled, const TransferBatch* batch)
    : enabled_(enabled), started_(std::chrono::steady_clock::now()) {
  state_.label = Printable(label);
  state_.total = total;
  state_.batch = batch;
}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(uint64_t done) {
  state_.done = done;
  if (enabled_) Draw(false);
}

void ProgressBar::Draw(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && (now - started_ < kQuietPeriod || now - lastDraw_ < kRedrawInterval)) return;
  lastDraw_ = now;
  const double elapsed = std::chrono::duration<double>(now - started_).count();
  state_.rate = elapsed > 0 ? double(state_.done) / elapsed : 0;
  const std::string line = FormatProgressLine(state_, TerminalWidth());
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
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
