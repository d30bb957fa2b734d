// A worker process of the stress test, with a virtual camera of its own on
// the same camera lock as every other process's:
//   stress_worker work STORAGE THREADS ROUNDS  runs the workload, says 'd'
//   stress_worker park STORAGE                 parks a chunked read, says 'p'
//                                              and waits to be killed
#include <cstdio>
#include <string>

#include "stress_workload.h"
#include "support/host.h"
#include "support/library_under_test.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string role = argv[1], storage = argv[2];
  stress::ConfigureVirtualCamera(storage);
  testhost::SetEnvironment("PTPCLASS_PTPIP_CAMERAS", nullptr);  // the test process's camera
  testenv::LibraryUnderTest lib("real");
  if (role == "park") {
    const int r = stress::ParkAChunkedRead(lib.api(), "Virtual");
    if (r != 0) return r;
    std::fputc('p', stdout);
    std::fflush(stdout);
    std::getchar();  // until killed
    return 0;
  }
  if (role != "work" || argc < 5) return 2;
  stress::Volume volume{std::stoi(argv[3]), std::stoi(argv[4])};
  stress::Tally tally;
  stress::Run(lib.api(), "Virtual", storage, volume, true, &tally);
  std::fprintf(stderr, "stress worker %d: %s\n", testhost::ProcessId(), tally.Summary().c_str());
  for (const std::string& f : tally.failures) std::fprintf(stderr, "stress worker: %s\n", f.c_str());
  std::fputc('d', stdout);
  std::fflush(stdout);
  return tally.failures.empty() && tally.opens == tally.closes ? 0 : 1;
}
