// The camera a profile describes, in whichever form: the storages it has,
// the plan around the responder core or a replay, and the profile the
// environment names.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "camera_profile.h"
#include "device.h"

namespace virtualcam {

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
