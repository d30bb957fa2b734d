#include "camera_directory.h"

#include <cstring>

#include "in_process_link.h"
#include "ptpip_link.h"
#include "transport_settings.h"
#include "usb_camera_source.h"
#include "ptpcore/utf16.h"

namespace brelm {
namespace {

constexpr uint32_t kVirtualStorageId = 0x00010001;

// The virtual camera, when its setting is on.
class VirtualCameraSource final : public CameraSource {
 public:
  void List(std::vector<CameraDescriptor>* cameras) override {
    TransportSettings settings = LoadTransportSettings();
    if (!settings.virtualCamera || !settings.profileError.empty()) return;
    CameraDescriptor d;
    const std::string name =
        settings.profile.friendlyName.empty() ? std::string("Virtual Camera") : settings.profile.friendlyName;
    std::strncpy(d.entry.name, name.c_str(), sizeof d.entry.name - 1);
    d.entry.pathForm = ptpclass::kPathInline;
    d.entry.modelType = 0;
    // The backslash makes the tail of the path, and so the lock name, unique.
    SetInlinePath(&d.entry, u"virtual\\0001");
    d.connect = [settings](int32_t*) -> std::unique_ptr<Link> {
      std::string dir = settings.storageDirectory.empty() ? virtualcam::DefaultStorageDirectory()
                                                          : settings.storageDirectory;
      std::vector<virtualcam::StorageConfig> storages;
      if (!settings.profile.replayTrace.empty()) {
        // A recorded camera has what it had: no storage of its own.
        std::string error;
        auto replay = std::make_unique<InProcessLink>(settings.profile, std::move(storages), dir, &error);
        if (!replay->valid()) return nullptr;
        return replay;
      }
      if (!virtualcam::PrepareStorageDirectory(dir)) return nullptr;
      if (settings.profilePath.empty()) {
        storages.push_back(
            {kVirtualStorageId, virtualcam::MakeHostDirectoryStorage(dir, settings.storageCapacity)});
        return std::make_unique<InProcessLink>(settings.camera, std::move(storages));
      }
      storages = virtualcam::ProfileStorages(
          settings.profile, virtualcam::MakeHostDirectoryStorage(dir, settings.storageCapacity));
      // The storage is the camera's place: the same card, the same serial.
      std::string error;
      auto link = std::make_unique<InProcessLink>(settings.profile, std::move(storages), dir, &error);
      if (!link->valid()) return nullptr;
      return link;
    };
    cameras->push_back(std::move(d));
  }
};

std::vector<std::unique_ptr<CameraSource>>& Sources() {
  // Never destroyed: the library may list or open cameras during exit.
  static auto* sources = [] {
    auto* s = new std::vector<std::unique_ptr<CameraSource>>;
    s->push_back(std::make_unique<VirtualCameraSource>());
    s->push_back(MakePtpIpCameraSource());
    s->push_back(MakeUsbCameraSource());
    return s;
  }();
  return *sources;
}

std::u16string PathOf(const ptpclass::CameraModelEntry& entry) {
  const uint8_t* units = entry.devicePath;
  size_t limit = sizeof entry.devicePath / 2;
  if (entry.pathForm == ptpclass::kPathPointer) {
    const uint8_t* p = nullptr;
    std::memcpy(&p, entry.devicePath, sizeof p);
    if (!p) return {};
    units = p;
    limit = 4096;  // a pointer path is the caller's; bounded all the same
  } else if (entry.pathForm != ptpclass::kPathInline) {
    return {};
  }
  return ptpcore::Utf16FromLittleEndian(units, limit);
}

}  // namespace

std::vector<CameraDescriptor> ListCameras() {
  std::vector<CameraDescriptor> cameras;
  for (auto& source : Sources()) source->List(&cameras);
  return cameras;
}

bool NamesUsbCamera(const ptpclass::CameraModelEntry& entry) {
  return PathOf(entry).rfind(u"usb\\", 0) == 0;
}

bool FindCamera(const ptpclass::CameraModelEntry& entry, CameraDescriptor* camera) {
  std::u16string path = PathOf(entry);
  for (CameraDescriptor& d : ListCameras()) {
    bool match = path.empty() ? std::strncmp(d.entry.name, entry.name, sizeof entry.name) == 0
                              : PathOf(d.entry) == path;
    if (match) {
      *camera = std::move(d);
      return true;
    }
  }
  return false;
}

}  // namespace brelm
