// What a listing costs end to end against the in-process virtual camera:
// the handles, then each object's info, every reply a few bytes in a block
// of the session's read size (1 MiB). The blocks reach the transport zeroed,
// so this shows what getting zeroed memory costs per transaction.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/library_under_test.h"
#include "virtual_camera.h"

namespace {

constexpr int kObjects = 64;

// Shared by setup, benchmarks and teardown. A null lib or a device of 0 means setup never got that
// far, which Finish checks.
struct Listing {
  std::string root;
  testenv::LibraryUnderTest* lib = nullptr;
  uint32_t device = 0;
  std::vector<uint32_t> handles;
};
Listing listing;

// Stops at the first step that fails and returns false, leaving what it has made so far in listing
// for Finish to undo.
bool Prepare() {
  // A writable array, because mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/ptpclass-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return false;
  listing.root = pattern;
  const std::string store = listing.root + "/store";
  std::filesystem::create_directories(store);
  for (int i = 0; i < kObjects; ++i) {
    // The temporary stream closes at the end of the statement, so each file is complete before the
    // camera opens the store. Names run from IMG_1000.JPG to IMG_1063.JPG.
    std::ofstream(store + "/IMG_" + std::to_string(1000 + i) + ".JPG") << "jpeg " << i;
  }
  ::setenv("PTPCLASS_VIRTUAL_CAMERA", "1", 1);
  ::setenv("PTPCLASS_VIRTUAL_STORAGE", store.c_str(), 1);
  ::setenv("PTPCLASS_TRANSPORT_CONFIG", (listing.root + "/no-config.json").c_str(), 1);
  // Created after the variables above are set, and never deleted, so the benchmarks and Finish can
  // use it until the process ends.
  listing.lib = new testenv::LibraryUnderTest("real");
  listing.device = benchcamera::OpenVirtualCamera(*listing.lib);
  if (listing.device == 0) return false;
  testenv::Recorder found;
  auto cb = found.callbacks();
  // The whole handle array is expected as a single item, which U32s then splits into handles.
  if ((*listing.lib)->GetObjectHandles(listing.device, 0xFFFFFFFF, 0, 0, &cb) != 0 ||
      found.items.size() != 1) {
    return false;
  }
  listing.handles = found.items[0].U32s();
  // Also ensures that handles[0] exists for BM_GetObjectInfo.
  return listing.handles.size() >= kObjects;
}

// Also runs after a failed Prepare, hence the guards. The session closes before the directory
// holding its storage is deleted.
void Finish() {
  if (listing.lib != nullptr && listing.device != 0) (*listing.lib)->CloseSession(listing.device);
  if (!listing.root.empty()) std::filesystem::remove_all(listing.root);
}

void BM_GetObjectInfo(benchmark::State& state) {
  ptpclass::ObjectInfoRecord info{};
  for (auto _ : state) {
    if ((*listing.lib)->GetObjectInfo(listing.device, listing.handles[0], &info) != 0) {
      // SkipWithError does not leave the loop by itself, so the break is needed.
      state.SkipWithError("GetObjectInfo failed");
      break;
    }
    benchmark::DoNotOptimize(info);
  }
}

void BM_GetObjectHandles(benchmark::State& state) {
  benchcamera::Sink sink;
  ptpclass::CallerCallbacks cb = benchcamera::Discarding(&sink);
  for (auto _ : state) {
    if ((*listing.lib)->GetObjectHandles(listing.device, 0xFFFFFFFF, 0, 0, &cb) != 0) {
      state.SkipWithError("GetObjectHandles failed");
      break;
    }
  }
}

// An ls: the handles, then the info of each of 64 objects.
void BM_ListObjects(benchmark::State& state) {
  benchcamera::Sink sink;
  ptpclass::CallerCallbacks cb = benchcamera::Discarding(&sink);
  ptpclass::ObjectInfoRecord info{};
  for (auto _ : state) {
    if ((*listing.lib)->GetObjectHandles(listing.device, 0xFFFFFFFF, 0, 0, &cb) != 0) {
      state.SkipWithError("GetObjectHandles failed");
      break;
    }
    for (uint32_t handle : listing.handles) (*listing.lib)->GetObjectInfo(listing.device, handle, &info);
  }
  // With 64 handles, a pass is 1 + 64 = 65 calls, so items per second reads as calls per second.
  state.SetItemsProcessed(state.iterations() * (kObjects + 1));
}

BENCHMARK(BM_GetObjectInfo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetObjectHandles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListObjects)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Setup runs once here, outside the timed loops.
  if (!Prepare()) {
    Finish();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  Finish();
  benchmark::Shutdown();
  return 0;
}
