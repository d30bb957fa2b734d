// The still-image devices on the bus, and pipes opened on them. Devices are
// listed from sysfs, which needs neither libusb nor access to the devices, and
// starts no thread; libusb comes in only to open one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "usb_pipe.h"

namespace brelm::usb {

inline constexpr const char* kSysfsUsbDevices = "/sys/bus/usb/devices";

// A device with an interface of class 6, subclass 1, protocol 1 in its
// active configuration.
struct StillImageDevice {
  std::string location;  // "BUS:PORT.PORT...": stable while it stays in the same socket
  std::string node;      // its usbfs node, /dev/bus/usb/BBB/DDD
  std::string product;   // the product string; empty when it has none
  uint16_t vendorId = 0;
  uint16_t productId = 0;
};

// Every such device under root, ordered by location. Nothing (and no error)
// when root does not exist.
std::vector<StillImageDevice> ListStillImageDevices(const std::string& root = kSysfsUsbDevices);

// Opens the node and claims the device's still-image interface, detaching a
// kernel driver only if one is bound. Null on failure (no permission,
// claimed by another program, not a still-image device, no libusb).
std::unique_ptr<UsbPipe> OpenPipe(const std::string& node);

}  // namespace brelm::usb
