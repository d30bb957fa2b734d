// The other process of the cross-process lock tests: lock_child NAME [HOW].
// Acquires the lock (HOW: "any", the default, for any thread to release;
// "call", for this thread's call; "handed", for the call and then handed
// over, as a parked chunked read is), reports 'y' (or 'n') on stdout, then on an 'r' from
// stdin releases it on this thread, on a 't' from a thread of its own, and
// reports 'r'. Waits to be killed when stdin gives nothing.
#include <cstdio>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace {

void Report(char c) {
  std::fputc(c, stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  using namespace ptpclass::platform;
  const std::string how = argc == 3 ? argv[2] : "any";
  NamedLock* lock = OpenNamedLock(argv[1]);
  const bool held = lock != nullptr && (how == "any" ? AcquireNamedLock(lock) == 0
                                                     : AcquireNamedLockForCall(lock) == 0);
  if (!held || (how == "handed" && HandOverNamedLock(lock) != 0)) {
    Report('n');
    return 1;
  }
  Report('y');
  const int order = std::fgetc(stdin);
  int released = -1;
  if (order == 'r') {
    released = ReleaseNamedLock(lock);
  } else if (order == 't') {
    std::thread([&] { released = ReleaseNamedLock(lock); }).join();
  } else {
    return 3;
  }
  Report(released == 0 ? 'r' : 'f');
  CloseNamedLock(lock);
  return 0;
}
