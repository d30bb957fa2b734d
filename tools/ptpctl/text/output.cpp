#include "text/output.h"

#include <cstdio>
#include <ctime>
#include <iostream>

#include "text/display_text.h"
#include "host/console.h"
#include "host/utc_time.h"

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
  return host::UtcCalendar(seconds, out);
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

namespace {

struct RunDocument {
  nlohmann::json document = nlohmann::json::object();
  bool given = false;
  bool printed = false;
};

RunDocument& Document() {
  static RunDocument run;
  return run;
}

}  // namespace

void StreamJson(const nlohmann::json& document) {
  // Camera strings need not be valid UTF-8: replace rather than throw.
  std::cout << document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  std::cout.flush();
}

void PrintJson(const nlohmann::json& document) {
  RunDocument& run = Document();
  run.given = true;
  if (document.is_object()) run.document.update(document);
  else run.document["result"] = document;
}

void FinishJson(const nlohmann::json& error) {
  RunDocument& run = Document();
  if (run.printed) return;
  run.printed = true;
  if (!error.is_null()) run.document["error"] = error;
  if (run.given || !error.is_null()) StreamJson(run.document);
}

bool StandardErrorIsTerminal() { return host::IsTerminal(host::Stream::kError); }

std::string Printable(const std::string& text) { return CleanText(text, '?'); }

void PrintError(const std::string& message) { std::cerr << "ptpctl: " << Printable(message) << '\n'; }

}  // namespace ptpctl
