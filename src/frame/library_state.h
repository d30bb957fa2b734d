// What the library keeps between calls: the companion libraries' functions,
// the open sessions and the string converter. Private to the library: the
// camera-control object owns one and subsystems reach it through the parts
// they need.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "codec/string_converter.h"
#include "platform/platform.h"
#include "ptpclass/transport.h"

namespace ptpclass {

class SessionTable;

// The functions resolved from the transport and the camera-data library at
// Initialize; a null one was not found.
struct Companions {
  void* transportModule = nullptr;
  FnGetCameraModels fnGetCameraModels = nullptr;
  FnOpenSession fnOpenSession = nullptr;
  FnCloseSession fnCloseSession = nullptr;
  FnSendCommand fnSendCommand = nullptr;
  FnObjectList fnGetObjectListStatus = nullptr;
  FnObjectList fnRebuildObjectList = nullptr;
  FnReadSetting fnReadSetting = nullptr;
  FnWriteSetting fnWriteSetting = nullptr;
  FnReleaseControlEx fnReleaseControlEx = nullptr;
  FnReleaseControlGetReleasedData fnReleaseControlGetReleasedData = nullptr;
  FnReleaseControlGetViewFinderData fnReleaseControlGetViewFinderData = nullptr;
  FnGetFunctionMapNum fnGetFunctionMapNum = nullptr;
  FnPutFile fnPutFile = nullptr;
  FnPutFileEx fnPutFileEx = nullptr;
  FnCreateDir fnCreateDir = nullptr;
  void* cameraDataModule = nullptr;
  FnEnumCamModelName fnEnumCamModelName = nullptr;
  FnGetModelPropData fnGetDevicePropDesc = nullptr;
  FnGetModelPropData fnGetDevicePropValue = nullptr;
};

struct LibraryState {
  Companions companions;
  SessionTable* sessions = nullptr;
  // Sessions on different cameras open at once on different threads, and
  // each must take an id of its own.
  std::atomic<uint32_t> sessionCounter{0};
  // Opened by the first enumeration, under enumLockOpening: threads that
  // enumerate at once must share one handle, or each would wait on a handle of
  // its own and a release would free another thread's.
  platform::NamedLock* enumLock = nullptr;
  std::mutex enumLockOpening;
  StringConverter converter;
};

}  // namespace ptpclass
