// What a link drives: one camera that answers operations. The responder
// core is one; a profile's plan of faults and timing wraps it, and a
// recorded camera replays in its place.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "camera_profile.h"
#include "responder.h"

namespace virtualcam {

class Device {
 public:
  virtual ~Device() = default;
  // As Responder::Handle; may take as long as the camera would.
  virtual Answer Handle(const OperationRequest& request, DataSource* incoming) = 0;
  virtual void EndSession() = 0;
  virtual void Poll(std::chrono::steady_clock::time_point now) = 0;
  // As Responder::NextDue: when Poll next has something to do.
  virtual std::chrono::steady_clock::time_point NextDue() const = 0;
  virtual const CameraSettings& settings() const = 0;
};

// The storages a profile describes: the first one is firstCard (the storage
// the link chose, a host directory), the others live in memory. Without
// storages in the profile, firstCard alone.
std::vector<StorageConfig> ProfileStorages(const CameraProfile& profile,
                                           std::shared_ptr<StorageBackend> firstCard);

// The camera a profile describes: a replay of its trace when it names one,
// else the responder core inside the profile's plan. place makes its serial
// (InstanceSerial) unless the profile fixes one.
// Null with a message when its trace does not load.
std::unique_ptr<Device> MakeDevice(const CameraProfile& profile, std::vector<StorageConfig> storages,
                                   EventSink events, const std::string& place, std::string* error);

// The capacity the profile gives its first storage, else fallback.
uint64_t FirstStorageCapacity(const CameraProfile& profile, uint64_t fallback);

// The profile named by PTPCLASS_VIRTUAL_PROFILE, with the trace named by
// PTPCLASS_VIRTUAL_REPLAY to answer from, when either is set; false with a
// message when it is set but does not load.
bool ProfileFromEnvironment(CameraProfile* profile, bool* present, std::string* error);

}  // namespace virtualcam
