// One object downloaded over PTP/IP on loopback, beside the fastest way two
// processes can move the same file and beside a standard initiator:
//
//   Library/N       GetObject through the loaded library and the transport
//                   from the camera served by ptpip_test_server, whose
//                   largest data phase is N MiB
//   SendfileStream  a child process sendfile()s the file into one TCP
//                   connection; this process receives it in 1 MiB reads
//   MemoryStream    the same with the child sending 1 MiB from memory per write
//   Gphoto2         gphoto2 --get-file of the same object from the same
//                   server (port 15740; skipped when gphoto2 is missing or the
//                   port is taken)
//
// Each runs three times; after the table come each figure's min and median
// and the library's ratios to the others. Object size: 256 MiB, 512 MiB for
// the gphoto2 comparison (PTPIP_BENCH_MIB overrides both).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "ptpip_bench_support.h"
#include "summary_reporter.h"
#include "socket_io.h"

namespace {

using namespace ptpip_bench;
using Clock = std::chrono::steady_clock;

uint64_t Mib(uint64_t fallback) {
  const char* v = std::getenv("PTPIP_BENCH_MIB");
  uint64_t n = v ? std::strtoull(v, nullptr, 10) : 0;
  return (n ? n : fallback) << 20;
}
const uint64_t kSize = Mib(256);
const uint64_t kGphotoSize = Mib(512);

ObjectFile& FileOf(uint64_t size) {
  static std::map<uint64_t, ObjectFile*> files;
  ObjectFile*& f = files[size];
  // A text file: gphoto2 refuses to download objects of undefined format.
  if (!f) f = new ObjectFile(size, "BIG.TXT");  // kept to the end of the run
  return *f;
}

// MB/s of one run of the timed loop, read back by the summary.
void Record(benchmark::State& state, uint64_t bytes, Clock::time_point started) {
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  state.counters["MB/s"] = MegabytesPerSecond(double(bytes) * double(state.iterations()), seconds);
}

void Library(benchmark::State& state) {
  const uint64_t size = uint64_t(state.range(1)) << 20;
  ObjectFile& file = FileOf(size);
  ServerProcess server(file.dir, uint32_t(state.range(0)) << 20);
  NetworkSession session(file.dir, server.port);
  if (file.dir.empty() || !server.port || !session.device) {
    state.SkipWithError("no session on the served camera");
    return;
  }
  const auto started = Clock::now();
  for (auto _ : state) {
    if (!session.Download(size)) {
      state.SkipWithError("download failed");
      break;
    }
  }
  Record(state, size, started);
}

// The child's side of a stream: accept one connection, send size bytes.
[[noreturn]] void SendStream(int listener, const std::string& path, uint64_t size, bool sendfile) {
  int s = accept(listener, nullptr, nullptr);
  ptpip::TuneConnection(s);  // as the camera's own connections
  int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<uint8_t> piece(kPiece, 0x5A);
  uint64_t sent = 0;
  while (s >= 0 && file >= 0 && sent < size) {
    ssize_t n = sendfile ? ::sendfile(s, file, nullptr, std::min<uint64_t>(kPiece, size - sent))
                         : send(s, piece.data(), std::min<uint64_t>(kPiece, size - sent),
                                MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += uint64_t(n);
  }
  _exit(sent == size ? 0 : 1);
}

void Stream(benchmark::State& state, bool sendfile) {
  ObjectFile& file = FileOf(kSize);
  sockaddr_in a{};
  int listener = LoopbackListener(&a);
  if (listener < 0) {
    state.SkipWithError("no loopback listener");
    return;
  }
  std::vector<uint8_t> in(kPiece);
  const auto started = Clock::now();
  for (auto _ : state) {
    pid_t child = fork();
    if (child == 0) SendStream(listener, file.path, kSize, sendfile);
    int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ptpip::TuneConnection(c);
    uint64_t got = 0;
    for (;;) {
      ssize_t n = recv(c, in.data(), in.size(), 0);
      if (n <= 0) break;
      benchmark::DoNotOptimize(in[0]);
      got += uint64_t(n);
    }
    close(c);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != kSize) state.SkipWithError("short transfer");
  }
  close(listener);
  Record(state, kSize, started);
}
void SendfileStream(benchmark::State& state) { Stream(state, true); }
void MemoryStream(benchmark::State& state) { Stream(state, false); }

bool PortTaken(uint16_t port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  bool taken = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return taken;
}

void Gphoto2(benchmark::State& state) {
  const uint64_t size = uint64_t(state.range(0)) << 20;
  ObjectFile& file = FileOf(size);
  if (system("command -v gphoto2 > /dev/null") != 0 || PortTaken(15740)) {
    state.SkipWithError("gphoto2 missing or port 15740 taken");
    return;
  }
  ServerProcess server(file.dir, 1u << 20, 15740);
  if (server.port != 15740) {
    state.SkipWithError("the test server did not start on port 15740");
    return;
  }
  char home[] = "/tmp/ptpip-bench-home-XXXXXX";
  if (!mkdtemp(home)) {
    state.SkipWithError("no home for gphoto2");
    return;
  }
  setenv("HOME", home, 1);  // gphoto2 keeps its settings there
  int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const auto started = Clock::now();
  for (auto _ : state) {
    pid_t pid = Spawn({"gphoto2", "--quiet", "--port", "ptpip:127.0.0.1", "--camera",
                       "PTP/IP Camera", "--folder", "/store_00010001", "--get-file", "1",
                       "--stdout"},
                      sink);
    int status = -1;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      state.SkipWithError("gphoto2 failed");
      break;
    }
  }
  close(sink);
  Record(state, size, started);
  std::filesystem::remove_all(home);
}

BENCHMARK(Library)
    ->Args({1, int64_t(kSize >> 20)})
    ->Args({8, int64_t(kSize >> 20)})
    ->Args({1, int64_t(kGphotoSize >> 20)})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(SendfileStream)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(MemoryStream)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(Gphoto2)
    ->Arg(int64_t(kGphotoSize >> 20))
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

// The table as usual, then min and median of each figure and the ratios.
class Summary : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      auto c = r.counters.find("MB/s");
      std::string name = r.run_name.function_name;
      if (!r.run_name.args.empty()) name += "/" + r.run_name.args;
      if (c != r.counters.end()) rates_[name].push_back(c->second.value);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nPTP/IP download, MB/s over %d runs (min / median):\n", 3);
    for (auto& [name, v] : rates_) {
      std::sort(v.begin(), v.end());
      std::printf("  %-28s %8.0f / %8.0f\n", name.c_str(), v.front(), v[v.size() / 2]);
    }
    const std::string library = "Library/" + Args(1, kSize);
    Ratio(library, "SendfileStream", "goal 0.9");
    Ratio("Library/" + Args(8, kSize), "SendfileStream", "goal 0.9");
    Ratio(library, "MemoryStream", "");
    Ratio("Library/" + Args(1, kGphotoSize), "Gphoto2/" + std::to_string(kGphotoSize >> 20),
          "goal 4");
  }

 private:
  static std::string Args(int maxRead, uint64_t size) {
    return std::to_string(maxRead) + "/" + std::to_string(size >> 20);
  }
  // Ratio of medians (and of minima) of two figures, when both ran.
  void Ratio(const std::string& a, const std::string& b, const char* goal) {
    auto x = rates_.find(a), y = rates_.find(b);
    if (x == rates_.end() || y == rates_.end()) return;
    const auto& p = x->second;
    const auto& q = y->second;
    std::printf("  %s / %s: %.2fx median, %.2fx min%s%s\n", a.c_str(), b.c_str(),
                p[p.size() / 2] / q[q.size() / 2], p.front() / q.front(), *goal ? "; " : "",
                goal);
    benchsummary::AppendSummaryLine("PTP/IP download " + a + (*goal ? " (" + std::string(goal) + ")" : ""),
                                    p[p.size() / 2], p.front(), "MB/s", b, q[q.size() / 2],
                                    q.front(), true);
  }
  std::map<std::string, std::vector<double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Summary summary;
  benchmark::RunSpecifiedBenchmarks(&summary);
  benchmark::Shutdown();
  return 0;
}
