// events: watch the camera's events until Ctrl-C or for a given time.
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>

#include "core/cancel.h"
#include "core/command_context.h"
#include "commands/commands.h"
#include "host/utc_time.h"
#include "text/output.h"
#include "text/ptp_names.h"

namespace ptpctl {
namespace {

// Opens a session and prints camera events as they arrive, as text lines or as one JSON document
// per event. Run polls NextEvent in short waits and checks between them for Ctrl-C, the deadline
// and the event count, whichever comes first. Events from the camera carry a code and a name; the
// others are shown by their flags instead.
struct EventsOptions {
  double seconds = 0;  // 0: until interrupted
  int count = 0;       // 0: no limit
};

// Gives UTC time with milliseconds: 1500 ms after the epoch splits into second 1 and remainder
// 500, hence 1970-01-01T00:00:01.500Z. The calendar year counts from 1900 and the month from 0, so
// both are adjusted.
std::string Timestamp(std::chrono::system_clock::time_point when) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  std::tm tm{};
  host::UtcCalendar(ms / 1000, &tm);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms % 1000));
  return text;
}

void Run(const EventsOptions& options) {
  CommandContext& ctx = Context();
  sdk::Session& session = ctx.OpenSession();
  // The notice goes to standard error, which keeps standard output for the events alone.
  if (!ctx.options.json) {
    std::cerr << "watching events";
    if (options.seconds > 0) std::cerr << " for " << options.seconds << " s";
    std::cerr << "; Ctrl-C stops\n";
  }
  // With seconds at 0 this deadline has already passed; the loop consults it just when seconds is
  // above 0.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(int64_t(options.seconds * 1000));
  int seen = 0;
  while (!CancelRequested()) {
    if (options.seconds > 0 && std::chrono::steady_clock::now() >= deadline) break;
    if (options.count > 0 && seen >= options.count) break;
    sdk::Event e;
    // Waiting at most 100 ms at a time bounds how long a quiet camera can delay the checks above.
    if (!NextEvent(session, std::chrono::milliseconds(100), &e)) continue;
    ++seen;
    const bool fromCamera = e.fromCamera();
    const uint16_t code = e.code();
    const std::string name = fromCamera ? EventName(code) : "transport event";
    if (ctx.options.json) {
      // One document per event, so a script can read them as they come.
      nlohmann::json j = {{"time", Timestamp(e.received)}, {"flags", Hex32(e.flags)},
                          {"value1", e.value1}, {"value2", e.value2}};
      if (fromCamera) {
        j["code"] = Hex16(code);
        j["name"] = name;
      }
      StreamJson(j);
    } else {
      std::cout << Timestamp(e.received) << "  " << name;
      if (fromCamera) std::cout << " (" << Hex16(code) << ")";
      else std::cout << " flags " << Hex32(e.flags);
      // std::endl flushes, so a reader on a pipe sees the event at once rather than when a buffer
      // fills.
      std::cout << "  " << Hex32(e.value1) << ' ' << Hex32(e.value2) << std::endl;
    }
  }
  // Ctrl-C is how this command ends: not a failure.
}

}  // namespace

void AddEventsCommand(CLI::App& app) {
  auto options = std::make_shared<EventsOptions>();
  CLI::App* events = app.add_subcommand(
      "events", "Print the camera's events as they arrive, until Ctrl-C or --for SECONDS");
  events->add_option("--for", options->seconds, "Stop after this many seconds")->check(CLI::Range(0.0, 1e7));
  events->add_option("--count,-n", options->count, "Stop after this many events")->check(CLI::Range(0, 1 << 30));
  events->footer("Examples:\n  ptpctl events\n  ptpctl events --for 30\n  ptpctl --json events -n 1");
  events->callback([options] { Run(*options); });
}

}  // namespace ptpctl
