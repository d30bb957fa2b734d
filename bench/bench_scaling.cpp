// Cost against work, through the library and the in-process virtual camera:
//
//   list/N       GetObjectHandles, then GetObjectInfo for each of N files
//                of 4 KiB (and their folder), N = 10 to 99,999
//   download/N   GetObject (chunked) of each of those N files
//   one/S        GetObject of one object of S bytes, 1 MiB up to 4 GiB - 2
//                (the largest size a 32-bit size can give that is not the
//                camera's mark for "4 GiB or more"); sparse files, so that
//                the big ones take no disk space
//   memcpy       256 MiB, for scale
//
// Each row shows its cost per unit (object or MiB); the summary sets every
// row beside the smallest of its kind, so a ratio above 1 is a cost that grows
// faster than the work. The storages go under $PTPCLASS_BENCH_DIR, else
// /dev/shm (tmpfs) when there is one, else /tmp.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "summary_reporter.h"
#include "support/library_under_test.h"
#include "virtual_camera.h"

namespace {

constexpr uint32_t kSmallFileSize = 4096;
constexpr uint32_t kMiB = 1u << 20;
// The virtual camera holds at most 100,000 objects, its folder included.
const uint32_t kObjectCounts[] = {10, 100, 1000, 10000, 99999};
const uint32_t kObjectSizes[] = {kMiB, 16 * kMiB, 256 * kMiB, 1024 * kMiB, 0xFFFFFFFE};
constexpr uint32_t kMemcpySize = 256 * kMiB;

std::string root;
testenv::LibraryUnderTest* lib = nullptr;

// The open session and the storage behind it.
struct Session {
  std::string storage;
  uint32_t device = 0;
  std::vector<uint32_t> handles;  // the folder's too
  std::vector<ptpclass::ObjectInfoRecord> infos;
  // The objects that hold data, by size.
  uint32_t Count(uint32_t size) const {
    uint32_t n = 0;
    for (const auto& info : infos) n += info.ObjectCompressedSize == size;
    return n;
  }
};
Session session;

using benchcamera::Discarding;
using benchcamera::Sink;

bool ListHandles(uint32_t device, std::vector<uint32_t>* handles) {
  testenv::Recorder found;
  auto cb = found.callbacks();
  if (lib->api()->GetObjectHandles(device, 0xFFFFFFFF, 0, 0, &cb) != 0 || found.items.size() != 1) {
    return false;
  }
  *handles = found.items[0].U32s();
  return true;
}

// Opens a session on the virtual camera over storage, closing the one before.
bool Use(const std::string& storage) {
  if (session.storage == storage && session.device != 0) return true;
  if (session.device != 0) lib->api()->CloseSession(session.device);
  session = {};
  ::setenv("PTPCLASS_VIRTUAL_STORAGE", storage.c_str(), 1);
  const uint32_t device = benchcamera::OpenVirtualCamera(*lib);
  if (device == 0) return false;
  session.storage = storage;
  session.device = device;
  if (!ListHandles(device, &session.handles)) return false;
  for (uint32_t h : session.handles) {
    ptpclass::ObjectInfoRecord info{};
    if (lib->api()->GetObjectInfo(device, h, &info) != 0) return false;
    session.infos.push_back(info);
  }
  return true;
}

// A storage of count files of 4 KiB in one folder, made once.
std::string SmallFiles(uint32_t count) {
  const std::string storage = root + "/files-" + std::to_string(count);
  const std::string folder = storage + "/DCIM";
  if (std::filesystem::exists(folder)) return storage;
  std::filesystem::create_directories(folder);
  std::vector<char> bytes(kSmallFileSize);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 2654435761u >> 24);
  for (uint32_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/IMG%06u.JPG", i);
    FILE* f = std::fopen((folder + name).c_str(), "wb");
    if (f == nullptr) break;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return storage;
}

// One storage of one sparse file per size.
std::string LargeFiles() {
  const std::string storage = root + "/large";
  if (std::filesystem::exists(storage)) return storage;
  std::filesystem::create_directories(storage);
  for (uint32_t size : kObjectSizes) {
    const std::string path = storage + "/" + std::to_string(size) + ".bin";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) continue;
    if (::ftruncate(fd, off_t{size}) != 0) std::perror("ftruncate");
    ::close(fd);
  }
  return storage;
}

void PerUnit(benchmark::State& state, double units, const char* name) {
  state.counters[name] = benchmark::Counter(
      units, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void List(benchmark::State& state, uint32_t count) {
  if (!Use(SmallFiles(count)) || session.Count(kSmallFileSize) != count) {
    state.SkipWithError("could not open the storage");
    return;
  }
  std::vector<uint32_t> handles;
  for (auto _ : state) {
    if (!ListHandles(session.device, &handles)) {
      state.SkipWithError("GetObjectHandles failed");
      break;
    }
    for (uint32_t h : handles) {
      ptpclass::ObjectInfoRecord info{};
      if (lib->api()->GetObjectInfo(session.device, h, &info) != 0) {
        state.SkipWithError("GetObjectInfo failed");
        break;
      }
      benchmark::DoNotOptimize(info.ObjectCompressedSize);
    }
  }
  PerUnit(state, count, "s/object");
}

void Download(benchmark::State& state, uint32_t count) {
  if (!Use(SmallFiles(count)) || session.Count(kSmallFileSize) != count) {
    state.SkipWithError("could not open the storage");
    return;
  }
  std::vector<uint32_t> files;
  for (size_t i = 0; i < session.infos.size(); ++i) {
    if (session.infos[i].ObjectCompressedSize == kSmallFileSize) files.push_back(session.handles[i]);
  }
  Sink sink;
  ptpclass::CallerCallbacks cb = Discarding(&sink);
  for (auto _ : state) {
    sink.bytes = 0;
    for (uint32_t h : files) {
      if (lib->api()->GetObject(session.device, h, kSmallFileSize, &cb, 0) != 0) {
        state.SkipWithError("GetObject failed");
        break;
      }
    }
    if (sink.bytes != uint64_t{count} * kSmallFileSize) state.SkipWithError("bytes went missing");
  }
  PerUnit(state, count, "s/object");
}

void DownloadOne(benchmark::State& state, uint32_t size) {
  if (!Use(LargeFiles())) {
    state.SkipWithError("could not open the storage");
    return;
  }
  uint32_t handle = 0;
  for (size_t i = 0; i < session.infos.size(); ++i) {
    if (std::to_string(size) + ".bin" == session.infos[i].filename) handle = session.handles[i];
  }
  if (handle == 0) {
    state.SkipWithError("the object is missing");
    return;
  }
  Sink sink;
  ptpclass::CallerCallbacks cb = Discarding(&sink);
  for (auto _ : state) {
    sink.bytes = 0;
    if (lib->api()->GetObject(session.device, handle, size, &cb, 0) != 0 || sink.bytes != size) {
      state.SkipWithError("GetObject failed");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
  PerUnit(state, double(size) / kMiB, "s/MiB");
}

void Memcpy(benchmark::State& state) {
  std::vector<uint8_t> source(kMemcpySize, 1), destination(kMemcpySize);
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), kMemcpySize);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kMemcpySize);
  PerUnit(state, double(kMemcpySize) / kMiB, "s/MiB");
}

std::string SizeName(uint32_t size) {
  return size % kMiB == 0 ? std::to_string(size / kMiB) + "MiB" : std::to_string(size) + "B";
}

std::vector<benchsummary::Comparison> Register() {
  using benchsummary::Shown;
  std::vector<benchsummary::Comparison> comparisons;
  const std::string first = std::to_string(kObjectCounts[0]);
  for (const char* kind : {"list", "download"}) {
    for (uint32_t count : kObjectCounts) {
      const std::string name = std::string(kind) + "/" + std::to_string(count);
      auto* b = benchmark::RegisterBenchmark(
          name.c_str(), [count, kind](benchmark::State& s) {
            std::strcmp(kind, "list") == 0 ? List(s, count) : Download(s, count);
          });
      b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.2);
      comparisons.push_back({{"scaling: " + name + " objects, per object", name, double(count)},
                             {std::string(kind) + "/" + first + ", per object",
                              std::string(kind) + "/" + first, double(kObjectCounts[0])},
                             Shown::kMicrosecondsPerUnit, "us"});
    }
  }
  for (uint32_t size : kObjectSizes) {
    const std::string name = "one/" + SizeName(size);
    benchmark::RegisterBenchmark(name.c_str(), [size](benchmark::State& s) { DownloadOne(s, size); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.2);
    comparisons.push_back({{"scaling: one download of " + SizeName(size), name, double(size)},
                           {"memcpy of 256 MiB", "memcpy", double(kMemcpySize)}, Shown::kRate,
                           "GB/s"});
  }
  benchmark::RegisterBenchmark("memcpy", Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
  return comparisons;
}

std::string BenchRoot() {
  if (const char* chosen = std::getenv("PTPCLASS_BENCH_DIR"); chosen != nullptr && *chosen) {
    return chosen;
  }
  struct stat st {};
  return ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
}

}  // namespace

int main(int argc, char** argv) {
  std::string pattern = BenchRoot() + "/ptpclass-scaling-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  root = pattern;
  ::setenv("PTPCLASS_VIRTUAL_CAMERA", "1", 1);
  ::setenv("PTPCLASS_TRANSPORT_CONFIG", (root + "/no-config.json").c_str(), 1);
  lib = new testenv::LibraryUnderTest("real");
  const int status = benchsummary::RunAndSummarise(argc, argv, Register());
  if (session.device != 0) lib->api()->CloseSession(session.device);
  std::filesystem::remove_all(root);
  return status;
}
