// Control surface of the fake camera-data library (built as Varlisk.so into
// the test environments).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace fake {

struct CameraData {
  std::recursive_mutex mutex;
  // (model, code) -> descriptor in library layout / value in native form.
  std::map<std::pair<std::string, uint16_t>, std::vector<uint8_t>> descriptors;
  std::map<std::pair<std::string, uint16_t>, std::vector<uint8_t>> values;
  int32_t enumResult = 0;
  int32_t failFill = 0;  // non-zero: the filling call (buffer given) fails with it
  // "QXGetDevicePropDesc FakeCam 0xd02e size" style log, and the dependency
  // lists received by filling calls.
  std::vector<std::string> calls;
  std::vector<std::vector<uint32_t>> dependencyLists;
  std::vector<std::pair<uintptr_t, uintptr_t>> enumArgs;

  void Reset();
};

}  // namespace fake

extern "C" fake::CameraData* FakeCameraDataInstance();
