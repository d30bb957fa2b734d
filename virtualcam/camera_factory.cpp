/*
 * Turns a CameraProfile into a Device. The environment can supply the profile, ProfileStorages
 * pairs its storage ids with backends, and MakeDevice takes that list and returns either a replay
 * or a scripted camera. Nothing is kept between the calls; the profile carries what one learns to
 * the next.
 */
#include "camera_factory.h"

#include <cstdlib>

#include "replay_camera.h"
#include "scripted_camera.h"

namespace virtualcam {

std::vector<StorageConfig> ProfileStorages(const CameraProfile& profile,
                                           std::shared_ptr<StorageBackend> firstCard) {
  std::vector<StorageConfig> storages;
  if (profile.storages.empty()) {
    storages.push_back({0x00010001, std::move(firstCard)});
    return storages;
  }
  for (size_t i = 0; i < profile.storages.size(); ++i) {
    const StorageProfile& s = profile.storages[i];
    // The first backend is the caller's, so the profile's capacity is not applied to it here;
    // FirstStorageCapacity reads that out.
    if (i == 0) {
      storages.push_back({s.id, std::move(firstCard)});
    } else {
      storages.push_back({s.id, MakeMemoryStorage(s.capacity ? s.capacity : 64ull << 20)});
    }
  }
  return storages;
}

uint64_t FirstStorageCapacity(const CameraProfile& profile, uint64_t fallback) {
  return !profile.storages.empty() && profile.storages.front().capacity ? profile.storages.front().capacity
                                                                         : fallback;
}

std::unique_ptr<Device> MakeDevice(const CameraProfile& profile, std::vector<StorageConfig> storages,
                                   EventSink events, const std::string& place, std::string* error) {
  // A replay uses neither storages nor place.
  if (!profile.replayTrace.empty()) return MakeReplayCamera(profile.replayTrace, std::move(events), error);
  CameraProfile p = profile;
  if (!p.serialFixed) p.settings.serialNumber = InstanceSerial(place);
  p.settings = Normalized(p.settings);
  return std::make_unique<ScriptedCamera>(p, std::move(storages), std::move(events));
}

bool ProfileFromEnvironment(CameraProfile* profile, bool* present, std::string* error) {
  *present = false;
  const char* path = std::getenv("PTPCLASS_VIRTUAL_PROFILE");
  const char* replay = std::getenv("PTPCLASS_VIRTUAL_REPLAY");
  if ((!path || !*path) && (!replay || !*replay)) return true;
  *present = true;
  if (path && *path && !LoadCameraProfile(path, profile, error)) return false;
  // Set after the load, which replaces the whole profile, so the variable wins over a trace named
  // in the file.
  if (replay && *replay) profile->replayTrace = replay;
  return true;
}

}  // namespace virtualcam
