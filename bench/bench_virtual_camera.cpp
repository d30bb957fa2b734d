// Throughput of the whole chain (library, transport, virtual camera, host
// file) against a plain memcpy of the same bytes, and the cost of a no-data
// transaction end to end against the lock's system calls alone: the pair of
// flock calls a transaction now makes, and the open, checks, flock, unlock
// and close that each one made before the lock file stayed open.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "summary_reporter.h"
#include "support/library_under_test.h"
#include "virtual_camera.h"

namespace {

constexpr uint32_t kObjectSize = 256u << 20;

struct Camera {
  std::string root;
  testenv::LibraryUnderTest* lib = nullptr;
  uint32_t device = 0;
  uint32_t object = 0;
  std::vector<uint8_t> bytes;  // what the object holds, for the memcpy baseline
};
Camera camera;


bool Prepare() {
  char pattern[] = "/tmp/ptpclass-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return false;
  camera.root = pattern;
  std::string store = camera.root + "/store";
  std::filesystem::create_directories(store);
  camera.bytes.resize(kObjectSize);
  for (size_t i = 0; i < camera.bytes.size(); ++i) camera.bytes[i] = uint8_t(i * 2654435761u >> 24);
  std::ofstream(store + "/big.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(camera.bytes.data()), std::streamsize(kObjectSize));
  ::setenv("PTPCLASS_VIRTUAL_CAMERA", "1", 1);
  ::setenv("PTPCLASS_VIRTUAL_STORAGE", store.c_str(), 1);
  ::setenv("PTPCLASS_TRANSPORT_CONFIG", (camera.root + "/no-config.json").c_str(), 1);

  camera.lib = new testenv::LibraryUnderTest("real");
  ptpclass::CPTPClass* api = camera.lib->api();
  camera.device = benchcamera::OpenVirtualCamera(*camera.lib);
  if (camera.device == 0) return false;

  testenv::Recorder handles;
  auto find = handles.callbacks();
  if (api->GetObjectHandles(camera.device, 0xFFFFFFFF, 0, 0, &find) != 0 || handles.items.size() != 1) {
    return false;
  }
  for (uint32_t h : handles.items[0].U32s()) {
    ptpclass::ObjectInfoRecord info{};
    if (api->GetObjectInfo(camera.device, h, &info) == 0 && std::strcmp(info.filename, "big.bin") == 0) {
      camera.object = h;
    }
  }
  return camera.object != 0;
}

void Finish() {
  if (camera.lib != nullptr && camera.device != 0) camera.lib->api()->CloseSession(camera.device);
  if (!camera.root.empty()) std::filesystem::remove_all(camera.root);
}

void BM_GetObjectChunked256MiB(benchmark::State& state) {
  benchcamera::Sink sink;
  ptpclass::CallerCallbacks cb = benchcamera::Discarding(&sink);
  for (auto _ : state) {
    sink.bytes = 0;
    int32_t r = camera.lib->api()->GetObject(camera.device, camera.object, kObjectSize, &cb, 0);
    if (r != 0 || sink.bytes != kObjectSize) {
      state.SkipWithError("GetObject failed");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kObjectSize);
  state.counters["MB/s"] =
      benchmark::Counter(double(kObjectSize) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Memcpy256MiB(benchmark::State& state) {
  std::vector<uint8_t> destination(kObjectSize);
  for (auto _ : state) {
    std::memcpy(destination.data(), camera.bytes.data(), kObjectSize);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kObjectSize);
  state.counters["MB/s"] =
      benchmark::Counter(double(kObjectSize) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// A vendor operation without data or parameters: lock, stamp, transport,
// responder and back.
void BM_NoDataTransaction(benchmark::State& state) {
  for (auto _ : state) {
    if (camera.lib->api()->VendorOp9003(camera.device) != 0) {
      state.SkipWithError("VendorOp9003 failed");
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

std::string LockFilePath() { return camera.root + "/lock-file"; }

// The floor of the lock as it is now: one flock to take, one to give back.
void BM_FlockPair(benchmark::State& state) {
  const int fd = open(LockFilePath().c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  for (auto _ : state) {
    flock(fd, LOCK_EX);
    flock(fd, LOCK_UN);
  }
  close(fd);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// The lock as it was: seven system calls per transaction.
void BM_LockCycleReopening(benchmark::State& state) {
  const std::string path = LockFilePath();
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat byDescriptor {}, byPath {};
    fstat(fd, &byDescriptor);
    flock(fd, LOCK_EX);
    lstat(path.c_str(), &byPath);
    fstat(fd, &byDescriptor);
    benchmark::DoNotOptimize(byPath.st_ino == byDescriptor.st_ino);
    flock(fd, LOCK_UN);
    close(fd);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_GetObjectChunked256MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Memcpy256MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_NoDataTransaction)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlockPair)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LockCycleReopening)->Unit(benchmark::kMicrosecond);

using benchsummary::Comparison;
using benchsummary::Shown;
const std::vector<Comparison> kComparisons = {
    {{"virtual camera: chunked download of 256 MiB", "BM_GetObjectChunked256MiB", kObjectSize},
     {"memcpy of the same bytes", "BM_Memcpy256MiB", kObjectSize}, Shown::kRate, "GB/s"},
    {{"virtual camera: no-data transaction", "BM_NoDataTransaction"},
     {"the old lock's 7 system calls alone", "BM_LockCycleReopening"},
     Shown::kMicrosecondsPerUnit, "us"},
    {{"virtual camera: no-data transaction", "BM_NoDataTransaction"},
     {"a flock lock+unlock pair alone", "BM_FlockPair"}, Shown::kMicrosecondsPerUnit, "us"},
};

}  // namespace

int main(int argc, char** argv) {
  if (!Prepare()) {
    std::fprintf(stderr, "could not open the virtual camera\n");
    Finish();
    return 1;
  }
  const int status = benchsummary::RunAndSummarise(argc, argv, kComparisons);
  Finish();
  return status;
}
