#include "windows_usb_source.h"

#include <cstdio>
#include <cstring>

#include "usb_camera_source.h"
#include "winusb_devices.h"
#include "winusb_pipe.h"
#include "wpd_devices.h"
#include "wpd_link.h"

namespace brelm {
namespace win32 {
namespace {

std::u16string Widen(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

struct Reachable {
  std::string key;
  std::string name;
  std::function<std::unique_ptr<Link>()> open;
};

// Every camera once, WinUSB first; a WPD device whose key WinUSB already
// has is the same camera.
std::vector<Reachable> Reach(const WinUsbApi* winusb, const WpdComApi* wpd,
                             const UsbLinkOptions& options) {
  std::vector<Reachable> out;
  auto known = [&out](const std::string& key) {
    for (const Reachable& r : out) {
      if (r.key == key) return true;
    }
    return false;
  };
  if (winusb) {
    for (const WinUsbDevice& d : ListWinUsbDevices(*winusb)) {
      if (known(d.key)) continue;
      std::string name = d.name;
      if (name.empty()) {
        char fallback[32];
        std::snprintf(fallback, sizeof fallback, "USB camera %04x:%04x", d.vendorId, d.productId);
        name = fallback;
      }
      out.push_back({d.key, name, [winusb, path = d.path, options]() -> std::unique_ptr<Link> {
                       std::unique_ptr<usb::UsbPipe> pipe = OpenWinUsbPipe(*winusb, path);
                       if (!pipe) return nullptr;
                       return std::make_unique<UsbLink>(std::move(pipe), options);
                     }});
    }
  }
  if (wpd) {
    for (const WpdDevice& d : ListWpdDevices(*wpd)) {
      if (known(d.key)) continue;
      out.push_back({d.key, d.name.empty() ? "USB camera" : d.name,
                     [wpd, id = d.pnpId]() { return OpenWpdLink(*wpd, id); }});
    }
  }
  return out;
}

class WindowsUsbCameraSource final : public CameraSource {
 public:
  WindowsUsbCameraSource(const WinUsbApi* winusb, const WpdComApi* wpd)
      : winusb_(winusb), wpd_(wpd) {}

  void List(std::vector<CameraDescriptor>* cameras) override {
    if (!UsbEnabled()) return;
    UsbLinkOptions options = UsbOptionsFromEnvironment();
    for (Reachable& r : Reach(winusb_, wpd_, options)) {
      CameraDescriptor d;
      std::strncpy(d.entry.name, r.name.c_str(), sizeof d.entry.name - 1);
      d.entry.pathForm = ptpclass::kPathInline;
      d.entry.modelType = 0;
      // The key after the backslash goes into the lock name: one lock per
      // camera, whichever way it is reached.
      SetInlinePath(&d.entry, u"usb\\" + Widen(r.key));
      // Found again when opened: it may have gone, or moved to the other driver.
      d.connect = [winusb = winusb_, wpd = wpd_, key = r.key](int32_t*) -> std::unique_ptr<Link> {
        for (Reachable& again : Reach(winusb, wpd, UsbOptionsFromEnvironment())) {
          if (again.key == key) return again.open();
        }
        return nullptr;
      };
      cameras->push_back(std::move(d));
    }
  }

 private:
  const WinUsbApi* winusb_;
  const WpdComApi* wpd_;
};

}  // namespace

std::unique_ptr<CameraSource> MakeWindowsUsbCameraSource(const WinUsbApi* winusb,
                                                         const WpdComApi* wpd) {
  return std::make_unique<WindowsUsbCameraSource>(winusb, wpd);
}

}  // namespace win32

bool UsbReachable() { return true; }

std::unique_ptr<CameraSource> MakeUsbCameraSource(const std::string&) {
  return win32::MakeWindowsUsbCameraSource(win32::SystemWinUsbApi(), win32::SystemWpdComApi());
}

}  // namespace brelm
