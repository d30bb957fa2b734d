// Several cameras shot by one command: 16 virtual cameras served over PTP/IP
// on loopback (each on a free port), all captured and downloaded by
// `ptpctl --camera all capture --download`, run as a user runs it.
//
//   skew_ms      max - min of the moments the 16 cameras received their
//                InitiateCapture, per command: median_skew_ms over the
//                iterations, and the worst seen (worst_skew_ms); a loaded
//                machine shows in the worst figure first
//   images/s, MB/s  captures downloaded per second of the whole command
//                (process start, 16 sessions, capture, download, close)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "summary_reporter.h"
#include "server.h"
#include "storage_backend.h"
#include "ptpcore/operation_codes.h"

// Runs the whole multi-camera path in real processes: a Rig of in-process servers stands for the
// cameras, and a spawned ptpctl drives them over loopback. Each iteration clears the trigger
// slots, runs one command to its end, then reads the slots and the files it wrote. Server
// callbacks fill the slots while the benchmark only waits, so the slots are atomic. Skews go from
// the run's own vector into its counters and into allSkews, which main reduces to one line once
// the benchmarks are done.
extern char** environ;

namespace {

constexpr double kTargetSkewMs = 2.0;
// Every command's skew over all repetitions, for the one summary line.
std::vector<double> allSkews;

constexpr int kCameras = 16;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Rig {
  std::vector<std::unique_ptr<ptpip::Server>> servers;
  std::unique_ptr<std::atomic<int64_t>[]> triggered{new std::atomic<int64_t>[kCameras]};
  std::string cameras;
  bool ok = true;

  Rig() {
    for (int i = 0; i < kCameras; ++i) {
      ptpip::ServerOptions options;
      options.port = 0;
      options.friendlyName = u"Rig Camera";
      // Each callback holds a pointer to its own slot, so the array must keep its size and place
      // while the servers run.
      std::atomic<int64_t>* slot = &triggered[i];
      options.onOperation = [slot](uint16_t code) {
        // All servers stamp from this process's steady clock, so the times can be subtracted from
        // one another.
        if (code == ptpcore::op::kInitiateCapture) slot->store(NowNs());
      };
      std::vector<virtualcam::StorageConfig> storages;
      storages.push_back({0x00010001, virtualcam::MakeMemoryStorage(256ull << 20)});
      auto server = std::make_unique<ptpip::Server>(options, virtualcam::CameraSettings{}, std::move(storages));
      std::string error;
      // A failed start only clears ok and the loop goes on; the caller must check ok before using
      // the list of addresses.
      if (!server->Start(&error)) ok = false;
      // The port is read after Start, because port 0 leaves the choice to the system.
      cameras += (i ? "," : "") + std::string("127.0.0.1:") + std::to_string(server->port());
      servers.push_back(std::move(server));
    }
  }
};

// Runs ptpctl with args; true when it exits 0.
bool RunPtpctl(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
  const std::string program = std::string(PTPCLASS_MODULE_DIR) + "/../bin/ptpctl";
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  // These pointers refer into argv and env, which must not change until the spawn has returned.
  std::vector<char*> a, e;
  for (std::string& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  for (std::string& s : env) e.push_back(s.data());
  e.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output is discarded; ptpctl's error messages still reach the terminal.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const bool started = posix_spawn(&pid, program.c_str(), &actions, nullptr, a.data(), e.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // The order matters: pid is waited for only if the spawn worked, and a death by signal counts as
  // failure.
  return started && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void CaptureAllCameras(benchmark::State& state) {
  Rig rig;
  char pattern[] = "/tmp/ptpctl-rig-XXXXXX";
  if (!rig.ok || !mkdtemp(pattern)) {
    state.SkipWithError("the cameras did not start");
    return;
  }
  const std::string dir = pattern;
  const std::vector<std::string> env = {
      "PTPCLASS_PTPIP_CAMERAS=" + rig.cameras, "PTPCLASS_VIRTUAL_CAMERA=0", "PTPCLASS_USB=0",
      "PTPCLASS_TRANSPORT_CONFIG=" + dir + "/none.json", "PTPCLASS_LOCK_DIR=" + dir + "/locks"};
  std::vector<double> skews;
  uint64_t bytes = 0, images = 0;
  int run = 0;
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // Zero means not triggered, so a time left from the previous command cannot pass for a new
    // one.
    for (int i = 0; i < kCameras; ++i) rig.triggered[i] = 0;
    // A fresh directory per command keeps earlier downloads from being counted again.
    const std::string out = dir + "/run" + std::to_string(run++);
    if (!RunPtpctl({"--quiet", "--camera", "all", "capture", "--download", "-o", out}, env)) {
      state.SkipWithError("ptpctl capture failed");
      break;
    }
    int64_t first = INT64_MAX, last = 0;
    for (int i = 0; i < kCameras; ++i) {
      const int64_t t = rig.triggered[i];
      if (t == 0) {
        state.SkipWithError("a camera was not triggered");
        return;
      }
      first = std::min(first, t);
      last = std::max(last, t);
    }
    // Nanoseconds to milliseconds: triggers at 5,000,000 and 6,500,000 give 1.5.
    const double skew = double(last - first) / 1e6;
    skews.push_back(skew);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
      if (entry.is_regular_file()) {
        bytes += entry.file_size();
        ++images;
      }
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // After a failed command the iterations completed before it are still reported; with none, there
  // is nothing to index.
  if (!skews.empty() && seconds > 0) {
    std::sort(skews.begin(), skews.end());
    // With 20 sorted values this takes index 10, the upper of the two middle ones.
    state.counters["median_skew_ms"] = skews[skews.size() / 2];
    state.counters["worst_skew_ms"] = skews.back();
    state.counters["images/s"] = double(images) / seconds;
    state.counters["MB/s"] = double(bytes) / 1e6 / seconds;
    allSkews.insert(allSkews.end(), skews.begin(), skews.end());
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}
// Wall time is used because ptpctl's work happens in a child process, outside this process's own
// CPU time.
BENCHMARK(CaptureAllCameras)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!allSkews.empty()) {
    // Each run was appended already sorted, but the joined list needs sorting again before its
    // median is taken.
    std::sort(allSkews.begin(), allSkews.end());
    benchsummary::AppendSummaryLine("capture-trigger skew over 16 cameras (median, worst)",
                                    allSkews[allSkews.size() / 2], allSkews.back(), "ms", "target",
                                    kTargetSkewMs, kTargetSkewMs, false);
  }
  return 0;
}
