// The mixed workload of the stress test: threads that each open and close
// their own sessions on one camera and, in between, download, read in parked
// chunks, cancel, enumerate and take pictures, checking every result. It
// runs in the test process and in its worker processes alike.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ptpclass/cptpclass.h"

namespace stress {

struct Volume {
  int threads = 0;
  int rounds = 0;  // sessions each thread opens, one mixed operation in each
};

struct Tally {
  std::atomic<int> opens{0}, closes{0}, operations{0}, downloads{0}, parkedReads{0}, cancels{0},
      enumerations{0}, captures{0}, busy{0};
  std::mutex mutex;
  std::vector<std::string> failures;
  void Fail(const std::string& what);
  std::string Summary() const;
};

// Camera settings every process gives its virtual camera before it loads
// the library: small reads (many chunks), a patient chunk timeout.
void ConfigureVirtualCamera(const std::string& storage);

// Runs volume.threads threads of volume.rounds rounds against the camera
// whose enumerated name starts with cameraName; files are compared with the
// camera's storage folder. One thread (the first, when takesPictures) also
// captures. A network camera may be held by another initiator: busy counts.
void Run(ptpclass::CPTPClass* api, const std::string& cameraName, const std::string& storage,
         const Volume& volume, bool takesPictures, Tally* tally);

// Opens a session on the named camera, reads once and closes, on a watchdog:
// false when it does not come back within the time (a lock left held).
bool CameraAnswers(ptpclass::CPTPClass* api, const std::string& cameraName, int seconds,
                   std::string* why);

// Holds the named camera's lock the way the vendor chunked read leaves it:
// opens a session and reads the first chunk of an image. 0 on success.
int ParkAChunkedRead(ptpclass::CPTPClass* api, const std::string& cameraName);

}  // namespace stress
