// Download throughput over PTP/IP on loopback, through the loaded library and
// the real transport, beside a plain TCP transfer of the same bytes.
//
//   PtpIpDownload/N   a 256 MiB object read with GetObject (chunked reads of
//                     the camera's maximum, N MiB) from the virtual camera
//                     served by a separate process (ptpip_test_server)
//   PlainTcp          the same 256 MiB sent over one loopback TCP connection
//                     in 1 MiB writes and received in 1 MiB reads, nothing else
//
// Both report MB/s (10^6 bytes per second). onItem only looks at the first
// byte of each piece, so the figures are the transfer itself.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/library_under_test.h"

extern char** environ;

namespace {

constexpr uint64_t kObjectSize = 256ull << 20;
constexpr size_t kPiece = 1u << 20;

// The object on disk once per run, in a directory of the run's own.
struct Storage {
  std::string dir;
  Storage() {
    setenv("PTPCLASS_LOCK_DIR", "/tmp/ptpclass-bench-locks", 0);
    char pattern[] = "/tmp/ptpip-bench-XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir = pattern;
    std::ofstream out(dir + "/BIG.BIN", std::ios::binary);
    std::vector<char> piece(kPiece);
    for (size_t i = 0; i < piece.size(); ++i) piece[i] = char(i * 131 + 7);
    for (uint64_t at = 0; at < kObjectSize; at += kPiece) out.write(piece.data(), kPiece);
  }
  ~Storage() {
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
};

Storage& SharedStorage() {
  static Storage storage;
  return storage;
}

// The camera in a process of its own, as a network camera would be.
struct ServerProcess {
  pid_t pid = -1;
  uint16_t port = 0;
  ServerProcess(const std::string& dir, uint32_t maxRead) {
    std::string program = std::string(PTPCLASS_MODULE_DIR) + "/../bin/ptpip_test_server";
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string max = std::to_string(maxRead);
    const char* argv[] = {program.c_str(), dir.c_str(), max.c_str(), nullptr};
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char line[16] = {};
    size_t got = 0;
    while (got < sizeof line - 1 && read(out[0], line + got, 1) == 1 && line[got] != '\n') ++got;
    close(out[0]);
    port = uint16_t(atoi(line));
  }
  ~ServerProcess() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

void LookAtItem(uintptr_t userData, const void* item, uint32_t* size, int32_t*) {
  auto* total = reinterpret_cast<uint64_t*>(userData);
  benchmark::DoNotOptimize(*static_cast<const uint8_t*>(item));
  *total += *size;
}
// MB/s (10^6 bytes) over the timed loop, as a plain figure.
void Report(benchmark::State& state, std::chrono::steady_clock::time_point started) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (seconds > 0) {
    state.counters["MB/s"] = double(kObjectSize) * double(state.iterations()) / 1e6 / seconds;
  }
}

int32_t IgnoreEvent(uint32_t, uint32_t, uint32_t, uintptr_t) { return 0; }
void Begin(uintptr_t, uint32_t, int32_t*) {}
void End(uintptr_t, int32_t*) {}

void PtpIpDownload(benchmark::State& state) {
  Storage& storage = SharedStorage();
  ServerProcess server(storage.dir, uint32_t(state.range(0)) << 20);
  if (storage.dir.empty() || server.port == 0) {
    state.SkipWithError("the test server (tests/ptpip) did not start");
    return;
  }
  setenv("PTPCLASS_TRANSPORT_CONFIG", (storage.dir + "/no-config.json").c_str(), 1);
  setenv("PTPCLASS_VIRTUAL_CAMERA", "0", 1);
  setenv("PTPCLASS_PTPIP_CAMERAS", ("127.0.0.1:" + std::to_string(server.port)).c_str(), 1);
  static testenv::LibraryUnderTest* lib = new testenv::LibraryUnderTest("real");
  ptpclass::CPTPClass* api = lib->api();

  // The one camera listed, opened.
  testenv::Recorder listing;
  ptpclass::CallerCallbacks cb = listing.callbacks();
  uint32_t count = 0;
  uint32_t device = 0;
  ptpclass::CameraModelEntry entry{};
  if (api->GetCameraModels(&count, &cb) != 0 || listing.items.size() != 1 ||
      listing.items[0].size != 12 + sizeof entry) {
    state.SkipWithError("no session on the served camera");
    return;
  }
  std::memcpy(&entry, listing.items[0].bytes.data() + 12, sizeof entry);
  if (api->OpenSession(&entry, IgnoreEvent, 0, &device, 0) != 0) {
    state.SkipWithError("no session on the served camera");
    return;
  }
  uint32_t handle = 0;
  testenv::Recorder handles;
  cb = handles.callbacks();
  api->GetObjectHandles(device, 0xFFFFFFFF, 0, 0, &cb);
  if (!handles.items.empty() && handles.items[0].size >= 16) {
    std::memcpy(&handle, handles.items[0].bytes.data() + 12, 4);
  }

  uint64_t total = 0;
  cb = {};
  cb.onBegin = Begin;
  cb.onEnd = End;
  cb.userData = reinterpret_cast<uintptr_t>(&total);
  cb.onItem = LookAtItem;
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    total = 0;
    if (api->GetObject(device, handle, uint32_t(kObjectSize), &cb, 0) != 0 || total != kObjectSize) {
      state.SkipWithError("download failed");
      break;
    }
  }
  api->CloseSession(device);
  Report(state, started);
}
BENCHMARK(PtpIpDownload)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void PlainTcp(benchmark::State& state) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    state.SkipWithError("no loopback listener");
    close(listener);
    return;
  }
  std::vector<uint8_t> in(kPiece);
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::thread sender([listener] {
      int s = accept(listener, nullptr, nullptr);
      std::vector<uint8_t> out(kPiece, 0x5A);
      for (uint64_t sent = 0; sent < kObjectSize;) {
        ssize_t n = send(s, out.data(), kPiece, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += uint64_t(n);
      }
      close(s);
    });
    int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    uint64_t got = 0;
    for (;;) {
      ssize_t n = recv(c, in.data(), in.size(), 0);
      if (n <= 0) break;
      benchmark::DoNotOptimize(in[0]);
      got += uint64_t(n);
    }
    close(c);
    sender.join();
    if (got != kObjectSize) state.SkipWithError("short transfer");
  }
  close(listener);
  Report(state, started);
}
BENCHMARK(PlainTcp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
