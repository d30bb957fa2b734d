// Object download throughput and the cost of one transaction, through the
// loaded library and the fake transport.
//
//   ReadObjectRange/copy     64 MiB in 1 MiB chunks, each reply copied out by
//                            onItem as an application saving the object would
//   ReadObjectRange/discard  the same, onItem only looks at the first byte
//   Memcpy                   a plain memcpy of the same 64 MiB, for scale
//   NoDataTransaction        DeleteObject: lock, one transaction, release
//
// The fake transport itself copies every reply twice (into its reply record,
// then into the response block), so the download figures include that.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "summary_reporter.h"
#include "support/library_under_test.h"

namespace {

constexpr uint32_t kObjectSize = 64u << 20;
constexpr uint32_t kChunkSize = 1u << 20;

// Locks go to a directory of the run's own unless the caller chose one; set
// before the library is loaded.
struct LockDirectory {
  LockDirectory() { setenv("PTPCLASS_LOCK_DIR", "/tmp/ptpclass-bench-locks", 0); }
};

// One fake session for the whole run.
struct Bench {
  LockDirectory lockDirectory;
  testenv::LibraryUnderTest lib{"fake"};
  uint32_t device = 0;
  std::vector<uint8_t> object;

  Bench() {
    fake::Transport& t = *lib.transport();
    t.Reset();
    t.SetU32Property(0xD02E, kChunkSize);
    t.SetU32Property(0xD02F, kChunkSize);
    object.resize(kObjectSize);
    for (size_t i = 0; i < object.size(); ++i) object[i] = static_cast<uint8_t>(i * 131 + 7);
    const std::vector<uint8_t>* bytes = &object;
    t.handlers[0x901B] = [bytes](const fake::Command& c) {
      fake::Reply reply;
      const size_t offset = c.header.params[1];
      const size_t n =
          offset < bytes->size() ? std::min<size_t>(c.header.params[2], bytes->size() - offset) : 0;
      reply.data.assign(bytes->begin() + offset, bytes->begin() + offset + n);
      return reply;
    };
    device = testenv::OpenFakeSession(lib);
  }
  ~Bench() {
    if (device != 0) lib->CloseSession(device);
  }
  // The fake records every command; keep that log from growing over a run.
  void ForgetCommands() { lib.transport()->commands.clear(); }
};

Bench& Shared() {
  static Bench* bench = new Bench;  // lives to the process's end, as the library does
  return *bench;
}

struct Sink {
  uint8_t* destination = nullptr;
  size_t at = 0;
  uint64_t firstBytes = 0;
};

void CopyItem(uintptr_t userData, const void* item, uint32_t* size, int32_t*) {
  auto* sink = reinterpret_cast<Sink*>(userData);
  std::memcpy(sink->destination + sink->at, item, *size);
  sink->at += *size;
}

void LookAtItem(uintptr_t userData, const void* item, uint32_t* size, int32_t*) {
  auto* sink = reinterpret_cast<Sink*>(userData);
  if (*size > 0) sink->firstBytes += *static_cast<const uint8_t*>(item);
  sink->at += *size;
}

void Begin(uintptr_t, uint32_t, int32_t*) {}
void End(uintptr_t, int32_t*) {}

void BM_ReadObjectRange(benchmark::State& state) {
  Bench& bench = Shared();
  if (bench.device == 0) {
    state.SkipWithError("no fake session");
    return;
  }
  const bool copy = state.range(0) != 0;
  std::unique_ptr<uint8_t[]> destination(new uint8_t[kObjectSize]);
  std::memset(destination.get(), 0, kObjectSize);
  Sink sink;
  sink.destination = destination.get();
  ptpclass::CallerCallbacks cb{};
  cb.userData = reinterpret_cast<uintptr_t>(&sink);
  cb.onBegin = Begin;
  cb.onEnd = End;
  cb.onItem = copy ? CopyItem : LookAtItem;
  for (auto _ : state) {
    sink.at = 0;
    const int32_t result = bench.lib->ReadObjectRange(bench.device, 1, 0, kObjectSize, &cb);
    if (result != 0 || sink.at != kObjectSize) {
      state.SkipWithError("ReadObjectRange failed");
      break;
    }
    benchmark::DoNotOptimize(sink.firstBytes);
    benchmark::ClobberMemory();
    state.PauseTiming();
    bench.ForgetCommands();
    state.ResumeTiming();
  }
  if (copy && std::memcmp(destination.get(), bench.object.data(), kObjectSize) != 0) {
    state.SkipWithError("the object arrived changed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kObjectSize);
}
BENCHMARK(BM_ReadObjectRange)->ArgName("copy")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Memcpy(benchmark::State& state) {
  Bench& bench = Shared();
  std::unique_ptr<uint8_t[]> destination(new uint8_t[kObjectSize]);
  std::memset(destination.get(), 0, kObjectSize);
  for (auto _ : state) {
    std::memcpy(destination.get(), bench.object.data(), kObjectSize);
    benchmark::DoNotOptimize(destination.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kObjectSize);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NoDataTransaction(benchmark::State& state) {
  Bench& bench = Shared();
  if (bench.device == 0) {
    state.SkipWithError("no fake session");
    return;
  }
  uint32_t sinceForgotten = 0;
  for (auto _ : state) {
    if (bench.lib->DeleteObject(bench.device, 0x42, 0) != 0) {
      state.SkipWithError("DeleteObject failed");
      break;
    }
    if (++sinceForgotten == 4096) {
      state.PauseTiming();
      bench.ForgetCommands();
      sinceForgotten = 0;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_NoDataTransaction)->UseRealTime();

using benchsummary::Comparison;
using benchsummary::Shown;
const std::vector<Comparison> kComparisons = {
    {{"fake transport: 64 MiB in 1 MiB chunks, copied out", "BM_ReadObjectRange/copy:1/real_time",
      kObjectSize},
     {"memcpy of the same bytes", "BM_Memcpy/real_time", kObjectSize}, Shown::kRate, "GB/s"},
};

}  // namespace

int main(int argc, char** argv) { return benchsummary::RunAndSummarise(argc, argv, kComparisons); }
