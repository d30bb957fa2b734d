// liveview: the viewfinder as an MJPEG stream, to a file or a player.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "core/cancel.h"
#include "core/command_context.h"
#include "commands/commands.h"
#include "host/console.h"
#include "host/files.h"
#include "features/liveview.h"
#include "text/output.h"
#include "features/timelapse.h"
#include "core/tool_error.h"

namespace ptpctl {
namespace {

// Copies viewfinder frames from the camera to a file or standard output until a limit, Ctrl-C or a
// closed reader ends the stream. Run checks the output first, opens the session and the
// ViewfinderStream, and then loops: wait until FrameSchedule says a frame is due, fetch it, count
// it, write it. WriteAll tells a reader that went away, which is a normal end, from a write error,
// which fails the command. The summary stays off standard output when the frames go there.
struct LiveviewOptions {
  std::string output = "-";
  uint32_t frames = 0;
  std::string duration;
  double fps = 0;
  bool overwrite = false;
};

// false when the reader went away (a closed player): the stream's end.
bool WriteAll(const host::File& file, const uint8_t* data, size_t size, const std::string& name) {
  // Cleared so that LastErrorText below does not report an error left over from an earlier call.
  errno = 0;
  // An invalid file is how Run asks for standard output. A real file yields just kOk or kError;
  // kClosed can come from standard output alone.
  const host::OutputResult r = file.valid() ? (file.WriteAll(data, size) ? host::OutputResult::kOk : host::OutputResult::kError)
                                            : host::WriteStandardOutput(data, size);
  if (r == host::OutputResult::kClosed) return false;
  if (r == host::OutputResult::kError) {
    throw ToolError(kExitLocalFile, "writing " + name + " failed: " + host::LastErrorText());
  }
  return true;
}

void Run(const LiveviewOptions& options) {
  CommandContext& ctx = Context();
  const bool toStdout = options.output == "-";
  // Checked before the session is opened, so a mistaken call does not touch the camera.
  if (toStdout && host::IsTerminal(host::Stream::kOutput)) {
    throw ToolError(kExitUsage, "liveview writes a binary stream: give -o FILE, or pipe it (| ffplay -f mjpeg -)");
  }
  std::optional<SteadyTime> deadline;
  // The clock starts before the session opens, so the time needed to set up the camera counts
  // towards --for.
  if (!options.duration.empty()) deadline = std::chrono::steady_clock::now() + ParseDuration(options.duration, "--for");
  sdk::Session& session = ctx.OpenSession();
  ViewfinderStream stream(session);
  host::File file;  // none: standard output
  if (!toStdout) {
    host::FsResult opened = host::FsResult::kOk;
    errno = 0;
    // The file is created after the session and the stream are up, so a failure to reach the
    // camera leaves no empty file behind. Without --force, kCreateNew refuses an existing file and
    // opened tells that case from other failures.
    file = host::OpenFile(options.output, options.overwrite ? host::OpenMode::kReplace : host::OpenMode::kCreateNew,
                          &opened);
    if (!file.valid()) {
      throw ToolError(kExitLocalFile, opened == host::FsResult::kExists
                                          ? options.output + " already exists (use --force to overwrite)"
                                          : "cannot create " + options.output + ": " + host::LastErrorText());
    }
  }
  // A player that quits ends the stream; it does not kill ptpctl.
  host::IgnoreBrokenPipes();
  const std::string name = toStdout ? "standard output" : options.output;
  // The gap between frames, rounded to whole nanoseconds: 15 frames a second gives 66666667. A
  // rate of 0 gives no gap, so frames come as fast as the camera sends them.
  const auto spacing = options.fps > 0 ? std::chrono::nanoseconds(int64_t(std::llround(1e9 / options.fps)))
                                       : std::chrono::nanoseconds(0);
  FrameSchedule pacing(std::chrono::steady_clock::now(), spacing, options.frames);
  uint64_t bytes = 0;
  {
    // The limits are tested between frames, so a frame once started is written whole unless the
    // write itself fails.
    while (!CancelRequested() && !pacing.Finished()) {
      if (deadline && std::chrono::steady_clock::now() >= *deadline) break;
      // Frames are paced when asked; a slow camera simply gives fewer.
      const SteadyTime due = pacing.NextDue();
      if (due > std::chrono::steady_clock::now()) std::this_thread::sleep_until(due);
      const std::vector<uint8_t>& frame = stream.Next();
      pacing.Take(std::chrono::steady_clock::now());
      // Leaving here skips the line below, so bytes covers just the frames that were written
      // completely.
      if (!WriteAll(file, frame.data(), frame.size(), name)) break;
      bytes += frame.size();
    }
  }
  file.Close();
  const nlohmann::json summary = {{"frames", pacing.taken()}, {"bytes", bytes}, {"output", toStdout ? "-" : options.output}};
  // With frames on standard output, JSON there would corrupt the stream, so even --json gets the
  // text line on standard error, unless --quiet is set.
  if (ctx.options.json && !toStdout) PrintJson(summary);
  else if (!ctx.options.quiet) std::cerr << pacing.taken() << " frames, " << HumanSize(bytes) << " to " << name << '\n';
}

}  // namespace

// The callback shares ownership of the options, which must still exist when parsing runs it.
void AddLiveviewCommand(CLI::App& app) {
  auto options = std::make_shared<LiveviewOptions>();
  CLI::App* live = app.add_subcommand("liveview", "Stream the camera's viewfinder as MJPEG to a file or a player");
  live->add_option("--output,-o", options->output, "File to write, or - for standard output (the default)");
  live->add_option("--frames,-n", options->frames, "Stop after this many frames");
  live->add_option("--for", options->duration, "Stop after this long: 30, 30s, 2m");
  live->add_option("--fps", options->fps, "At most this many frames a second")->check(CLI::Range(0.0, 1000.0));
  live->add_flag("--force,--overwrite", options->overwrite, "Replace the output file if it exists");
  live->footer(
      "Each frame is one JPEG image; one after another they are an MJPEG stream.\n\n"
      "Examples:\n  ptpctl liveview | ffplay -f mjpeg -\n  ptpctl liveview --frames 100 -o view.mjpeg\n"
      "  ptpctl liveview --for 10s --fps 15 -o view.mjpeg");
  live->callback([options] { Run(*options); });
}

}  // namespace ptpctl
