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
#include <netinet/in.h>
#include <sys/socket.h>

#include <thread>

#include "ptpip_bench_support.h"

namespace {

using namespace ptpip_bench;

constexpr uint64_t kObjectSize = 256ull << 20;

ObjectFile& SharedStorage() {
  static ObjectFile storage(kObjectSize);
  return storage;
}

// MB/s over the timed loop, as a plain figure.
void Report(benchmark::State& state, std::chrono::steady_clock::time_point started) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  state.counters["MB/s"] = MegabytesPerSecond(double(kObjectSize) * double(state.iterations()), seconds);
}

void PtpIpDownload(benchmark::State& state) {
  ObjectFile& storage = SharedStorage();
  ServerProcess server(storage.dir, uint32_t(state.range(0)) << 20);
  if (storage.dir.empty() || server.port == 0) {
    state.SkipWithError("the test server (tests/ptpip) did not start");
    return;
  }
  NetworkSession session(storage.dir, server.port);
  if (!session.device) {
    state.SkipWithError("no session on the served camera");
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!session.Download(kObjectSize)) {
      state.SkipWithError("download failed");
      break;
    }
  }
  Report(state, started);
}
BENCHMARK(PtpIpDownload)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void PlainTcp(benchmark::State& state) {
  sockaddr_in a{};
  int listener = LoopbackListener(&a);
  if (listener < 0) {
    state.SkipWithError("no loopback listener");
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
