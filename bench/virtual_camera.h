// What the benchmarks on the in-process virtual camera share: opening a session
// on it and callbacks that count the bytes of an object and drop them.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "support/library_under_test.h"

namespace benchcamera {

inline int32_t IgnoreEvent(uint32_t, uint32_t, uint32_t, uintptr_t) { return 0; }

// Lists the cameras (the virtual one, with the storage its settings name at
// this moment) and opens a session on the only one; 0 on failure.
inline uint32_t OpenVirtualCamera(testenv::LibraryUnderTest& lib) {
  testenv::Recorder listing;
  auto cb = listing.callbacks();
  uint32_t count = 0;
  if (lib->GetCameraModels(&count, &cb) != 0 || listing.items.size() != 1) return 0;
  ptpclass::CameraModelEntry entry{};
  std::memcpy(&entry, listing.items[0].bytes.data() + 12, sizeof entry);
  uint32_t device = 0;
  return lib->OpenSession(&entry, IgnoreEvent, 0, &device, 0) == 0 ? device : 0;
}

struct Sink {
  uint64_t bytes = 0;
};

inline ptpclass::CallerCallbacks Discarding(Sink* sink) {
  ptpclass::CallerCallbacks cb{};
  cb.userData = reinterpret_cast<uintptr_t>(sink);
  cb.onBegin = [](uintptr_t, uint32_t, int32_t*) {};
  cb.onEnd = [](uintptr_t, int32_t*) {};
  cb.onItem = [](uintptr_t user, const void* data, uint32_t* size, int32_t*) {
    benchmark::DoNotOptimize(data);
    reinterpret_cast<Sink*>(user)->bytes += *size;
  };
  return cb;
}

}  // namespace benchcamera
