// What one acquire plus release of the host's named lock costs beside the
// floor the system sets: a bare named semaphore's wait and release, measured
// in the same run. Prints one line per figure (median of several rounds, in
// microseconds per acquire and release). A measurement, not a test.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/named_lock.h"

namespace {

double MicrosecondsEach(int iterations, const std::function<void()>& once) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < iterations; ++i) once();
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / iterations;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  const int rounds = 7;
  const std::string tail = std::to_string(GetCurrentProcessId());
  const std::wstring bareName = L"Local\\lock-cost-bare-" + std::to_wstring(GetCurrentProcessId());
  const HANDLE bare = CreateSemaphoreW(nullptr, 1, 1, bareName.c_str());
  host::SystemLockObjects objects;
  objects.semaphore = "Local\\lock-cost-" + tail;
  objects.waiters = "Local\\lock-cost-waiters-" + tail;
  objects.holder = "Local\\lock-cost-holder-" + tail;
  host::SystemLock* lock = host::OpenSystemLock(objects);
  if (bare == nullptr || lock == nullptr) {
    std::fprintf(stderr, "cannot make the objects\n");
    return 1;
  }
  struct Figure {
    const char* name;
    std::function<void()> once;
    std::vector<double> rounds;
  } figures[] = {
      {"floor: bare named semaphore wait + release",
       [bare] {
         WaitForSingleObject(bare, INFINITE);
         ReleaseSemaphore(bare, 1, nullptr);
       }, {}},
      // What every operation pays: taken and given back on its own thread.
      {"named lock for the call (every operation)",
       [lock] {
         host::AcquireSystemLock(lock, true);
         host::ReleaseSystemLock(lock);
       }, {}},
      // A first chunk whose lock is parked: moved to the keeper thread.
      {"for the call, handed over, released",
       [lock] {
         host::AcquireSystemLock(lock, true);
         host::HandOverSystemLock(lock);
         host::ReleaseSystemLock(lock);
       }, {}},
      {"through the keeper (any thread releases)",
       [lock] {
         host::AcquireSystemLock(lock);
         host::ReleaseSystemLock(lock);
       }, {}},
  };
  for (Figure& f : figures) f.once();  // the keeper thread starts outside the timing
  // Interleaved rounds, so a busy machine weighs on every figure alike.
  for (int r = 0; r < rounds; ++r) {
    for (Figure& f : figures) f.rounds.push_back(MicrosecondsEach(iterations, f.once));
  }
  const double floor = Median(figures[0].rounds);
  for (const Figure& f : figures) {
    const double median = Median(f.rounds);
    std::printf("%-46s %8.2f us  %5.2f x floor\n", f.name, median, median / floor);
  }
  host::CloseSystemLock(lock);
  CloseHandle(bare);
  return 0;
}
