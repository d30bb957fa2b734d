#include "usb_camera_source.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "usb_device.h"

namespace brelm {
namespace {

constexpr uint32_t kLongestTimeoutMs = 0x7FFFFFFF;

std::u16string Widen(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

std::string FallbackName(libusb_device* device) {
  libusb_device_descriptor d{};
  libusb_get_device_descriptor(device, &d);
  char name[40];
  std::snprintf(name, sizeof name, "USB camera %04x:%04x", d.idVendor, d.idProduct);
  return name;
}

// Finds the camera at a location again: a listed device may have been
// unplugged, or re-enumerated, since.
std::unique_ptr<Link> Connect(const std::string& location, const UsbLinkOptions& options) {
  std::shared_ptr<usb::UsbContext> context = usb::UsbContext::Create();
  if (!context) return nullptr;
  libusb_device** devices = nullptr;
  ssize_t count = libusb_get_device_list(context->get(), &devices);
  if (count < 0) return nullptr;
  std::unique_ptr<usb::UsbPipe> pipe;
  for (ssize_t i = 0; i < count && !pipe; ++i) {
    usb::StillImageInterface interface;
    if (usb::DeviceLocation(devices[i]) != location ||
        !usb::FindStillImageInterface(devices[i], &interface)) {
      continue;
    }
    pipe = usb::OpenPipe(context, devices[i], interface);
  }
  libusb_free_device_list(devices, 1);
  if (!pipe) return nullptr;
  return std::make_unique<UsbLink>(std::move(pipe), options);
}

class UsbCameraSource final : public CameraSource {
 public:
  void List(std::vector<CameraDescriptor>* cameras) override {
    if (!UsbEnabled()) return;
    // No USB here (a container, a build machine): nothing to list, quietly.
    std::shared_ptr<usb::UsbContext> context = usb::UsbContext::Create();
    if (!context) return;
    libusb_device** devices = nullptr;
    ssize_t count = libusb_get_device_list(context->get(), &devices);
    if (count < 0) return;
    UsbLinkOptions options = UsbOptionsFromEnvironment();
    for (ssize_t i = 0; i < count; ++i) {
      usb::StillImageInterface interface;
      if (!usb::FindStillImageInterface(devices[i], &interface)) continue;
      std::string location = usb::DeviceLocation(devices[i]);
      std::string name = usb::ProductName(devices[i]);
      if (name.empty()) name = FallbackName(devices[i]);
      CameraDescriptor d;
      std::strncpy(d.entry.name, name.c_str(), sizeof d.entry.name - 1);
      d.entry.pathForm = ptpclass::kPathInline;
      d.entry.modelType = 0;
      // The part after the backslash goes into the lock name: the location
      // keeps two cameras of one model apart.
      SetInlinePath(&d.entry, u"usb\\" + Widen(location));
      d.connect = [location, options]() { return Connect(location, options); };
      cameras->push_back(std::move(d));
    }
    libusb_free_device_list(devices, 1);
  }
};

}  // namespace

bool UsbEnabled() {
  const char* v = std::getenv("PTPCLASS_USB");
  if (!v) return true;
  std::string s = v;
  return !(s == "0" || s == "false" || s == "no" || s == "off");
}

UsbLinkOptions UsbOptionsFromEnvironment() {
  UsbLinkOptions options;
  if (const char* v = std::getenv("PTPCLASS_USB_TIMEOUT_MS"); v && *v) {
    char* end = nullptr;
    unsigned long long ms = std::strtoull(v, &end, 10);
    if (*end == '\0' && ms > 0 && ms <= kLongestTimeoutMs) options.timeout = usb::Millis(ms);
  }
  return options;
}

std::unique_ptr<CameraSource> MakeUsbCameraSource() { return std::make_unique<UsbCameraSource>(); }

}  // namespace brelm
