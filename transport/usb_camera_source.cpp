#include "usb_camera_source.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace brelm {
namespace {

std::u16string Widen(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

// Finds the camera at its location again: it may have been unplugged, or
// plugged in anew under another address, since it was listed.
std::unique_ptr<Link> Connect(const std::string& root, const std::string& location,
                              const UsbLinkOptions& options) {
  for (const usb::StillImageDevice& d : usb::ListStillImageDevices(root)) {
    if (d.location != location) continue;
    std::unique_ptr<usb::UsbPipe> pipe = usb::OpenPipe(d.node);
    if (!pipe) return nullptr;
    return std::make_unique<UsbLink>(std::move(pipe), options);
  }
  return nullptr;
}

class UsbCameraSource final : public CameraSource {
 public:
  explicit UsbCameraSource(std::string root) : root_(std::move(root)) {}

  void List(std::vector<CameraDescriptor>* cameras) override {
    if (!UsbEnabled()) return;
    UsbLinkOptions options = UsbOptionsFromEnvironment();
    // No USB here (a container, a build machine): nothing listed, quietly.
    for (const usb::StillImageDevice& device : usb::ListStillImageDevices(root_)) {
      CameraDescriptor d;
      std::string name = device.product;
      if (name.empty()) {
        char fallback[32];
        std::snprintf(fallback, sizeof fallback, "USB camera %04x:%04x", device.vendorId,
                      device.productId);
        name = fallback;
      }
      std::strncpy(d.entry.name, name.c_str(), sizeof d.entry.name - 1);
      d.entry.pathForm = ptpclass::kPathInline;
      d.entry.modelType = 0;
      // The part after the backslash goes into the lock name: the location
      // keeps two cameras of one model apart.
      SetInlinePath(&d.entry, u"usb\\" + Widen(device.location));
      d.connect = [root = root_, location = device.location, options](int32_t*) {
        return Connect(root, location, options);
      };
      cameras->push_back(std::move(d));
    }
  }

 private:
  std::string root_;
};

}  // namespace

bool UsbReachable() { return true; }

std::unique_ptr<CameraSource> MakeUsbCameraSource(const std::string& sysfsRoot) {
  return std::make_unique<UsbCameraSource>(sysfsRoot);
}

}  // namespace brelm
