// The USB source of a host the transport reaches no USB camera on: it lists
// none, and a USB camera asked for by its path gets kUsbUnavailable.
#include "usb_camera_source.h"

namespace brelm {
namespace {

class NoUsbCameraSource final : public CameraSource {
 public:
  void List(std::vector<CameraDescriptor>*) override {}
};

}  // namespace

bool UsbEnabled() { return false; }

bool UsbReachable() { return false; }

UsbLinkOptions UsbOptionsFromEnvironment() { return UsbLinkOptions(); }

std::unique_ptr<CameraSource> MakeUsbCameraSource(const std::string&) {
  return std::make_unique<NoUsbCameraSource>();
}

}  // namespace brelm
