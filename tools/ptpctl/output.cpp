#include "output.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <iostream>

#include "display_text.h"

namespace ptpctl {

std::string HumanSize(uint64_t bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = double(bytes);
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, value < 10 ? "%.2f %s" : value < 100 ? "%.1f %s" : "%.0f %s",
                value, kUnits[unit]);
  return text;
}

namespace {

bool Split(int32_t seconds, std::tm* out) {
  if (seconds <= 0) return false;
  const std::time_t t = seconds;
  return gmtime_r(&t, out) != nullptr;
}

}  // namespace

std::string FormatTime(int32_t seconds) {
  if (seconds == -1) return "unreadable";
  std::tm tm{};
  if (!Split(seconds, &tm)) return "";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

nlohmann::json TimeJson(int32_t seconds) {
  std::tm tm{};
  if (!Split(seconds, &tm)) return nullptr;
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

void PrintJson(const nlohmann::json& document) {
  // Camera strings need not be valid UTF-8: replace rather than throw.
  std::cout << document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  std::cout.flush();
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::string Printable(const std::string& text) { return CleanText(text, '?'); }

void PrintError(const std::string& message) { std::cerr << "ptpctl: " << Printable(message) << '\n'; }

}  // namespace ptpctl
