// Loads a copy of the library from one test environment (a directory with
// the companions beside it), as an application does. Names below are the
// POSIX ones; on Windows they are ptpclass.dll, Brelm.dll and Varlisk.dll.
#pragma once

#include <string>

#include "fakes/fake_camera_data.h"
#include "fakes/fake_transport.h"
#include "ptpclass/cptpclass.h"

namespace testenv {

// Environments built next to the test binaries:
//   "fake"          libptpclass.so + fake Brelm.so + fake Varlisk.so
//   "no-transport"  libptpclass.so alone
//   "no-createdir"  fake Brelm.so without KTCreateDir + fake Varlisk.so
//   "no-cameradata" fake Brelm.so, no Varlisk.so
//   "real"          the built library with the real transport and camera data
std::string EnvironmentDirectory(const std::string& name);

class LibraryUnderTest {
 public:
  explicit LibraryUnderTest(const std::string& environment);
  ~LibraryUnderTest();  // keeps the library loaded: its global lives per process
  LibraryUnderTest(const LibraryUnderTest&) = delete;
  LibraryUnderTest& operator=(const LibraryUnderTest&) = delete;

  ptpclass::CPTPClass* api() const { return api_; }
  ptpclass::CPTPClass* operator->() const { return api_; }
  // The fake companions the library loaded (null in environments without them).
  fake::Transport* transport() const { return transport_; }
  fake::CameraData* cameraData() const { return cameraData_; }
  // Unloads the library (runs its teardown); the fakes stay loaded.
  void Unload();
  const std::string& directory() const { return dir_; }

 private:
  std::string dir_;
  void* library_ = nullptr;
  ptpclass::CPTPClass* api_ = nullptr;
  fake::Transport* transport_ = nullptr;
  fake::CameraData* cameraData_ = nullptr;
};

// Opens a session on the default fake camera and returns its handle (0 on failure).
uint32_t OpenFakeSession(LibraryUnderTest& lib, uint32_t* result = nullptr);

// CallerCallbacks that record everything they receive.
struct Recorder {
  struct Item {
    uint32_t tag = 0, count = 0, elementSize = 0;
    std::vector<uint8_t> bytes;  // the whole item as handed over
    uint32_t size = 0;
    // A u32 array's values (zeros where the bytes fall short of the count).
    std::vector<uint32_t> U32s() const;
  };
  std::vector<uint32_t> begins;
  int ends = 0;
  std::vector<Item> items;
  std::vector<uint32_t> progress;
  // Errors to store: in onBegin, in the n-th onItem (0-based), in onEnd.
  int32_t beginError = 0, itemError = 0, endError = 0, progressError = 0;
  int itemErrorAt = -1, progressErrorAt = -1;
  // Bytes that onSupply hands out, in pieces of at most *length.
  std::vector<uint8_t> supply;
  size_t supplied = 0;
  uint32_t supplyOverReport = 0;  // added to the reported length (to lie)
  std::vector<uint32_t> supplyRequests;
  ptpclass::CallerCallbacks callbacks(uint16_t progressMode = 0);
  // Concatenation of the raw bytes of every item.
  std::vector<uint8_t> Joined() const;
};

}  // namespace testenv
