// The still-image interfaces that libusb can see, and pipes opened on them.
// The only transport code that includes libusb.
#pragma once

#include <libusb.h>

#include <memory>
#include <string>

#include "usb_pipe.h"

namespace brelm::usb {

// A libusb context; whatever it opened keeps it alive.
class UsbContext {
 public:
  // Null when libusb cannot start (no USB in this machine or container).
  static std::shared_ptr<UsbContext> Create();
  ~UsbContext();
  UsbContext(const UsbContext&) = delete;
  UsbContext& operator=(const UsbContext&) = delete;
  libusb_context* get() const { return context_; }

 private:
  explicit UsbContext(libusb_context* context) : context_(context) {}
  libusb_context* context_;
};

// Class 6, subclass 1, protocol 1, with its three endpoints.
struct StillImageInterface {
  uint8_t number = 0;
  uint8_t altSetting = 0;
  uint8_t bulkIn = 0;
  uint8_t bulkOut = 0;
  uint8_t interrupt = 0;
  uint16_t bulkInPacket = 0;
  uint16_t bulkOutPacket = 0;
  uint16_t interruptPacket = 0;
};

// The first still-image interface of the device's active configuration.
bool FindStillImageInterface(libusb_device* device, StillImageInterface* out);

// "BUS:PORT.PORT..." (or "BUS@ADDRESS" when the ports are unknown): stable
// while the camera stays on the same socket.
std::string DeviceLocation(libusb_device* device);

// The product string, or empty when the device cannot be opened or has none.
std::string ProductName(libusb_device* device);

// Opens the device and claims the interface, detaching a kernel driver only
// if one is bound. Null on failure (no permission, claimed by another
// program).
std::unique_ptr<UsbPipe> OpenPipe(std::shared_ptr<UsbContext> context, libusb_device* device,
                                  const StillImageInterface& interface);

}  // namespace brelm::usb
