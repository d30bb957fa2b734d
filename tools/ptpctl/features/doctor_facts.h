// The facts ptpctl doctor reasons from: USB devices as sysfs shows them,
// who holds a device node open, and the PTP/IP cameras in the settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/lock_watch.h"

namespace ptpctl {

struct UsbInterfaceClass {
  uint8_t klass = 0, subclass = 0, protocol = 0;
  bool operator==(const UsbInterfaceClass&) const = default;
};

struct UsbDeviceFacts {
  std::string sysName;  // "1-1"
  uint16_t vendorId = 0, productId = 0;
  std::string manufacturer, product, serial;
  unsigned bus = 0, address = 0;
  std::vector<UsbInterfaceClass> interfaces;
  bool claimedByProgram = false;  // an interface's driver is usbfs: a program claimed it

  std::string Node() const;  // "/dev/bus/usb/001/002"
  bool HasStillImageInterface() const;
  // A hub or the bus's root: never a camera.
  bool IsHub() const;
  // No still-image interface, but its name says camera (one set to mass
  // storage or another USB mode).
  bool LooksLikeCamera() const;
  std::string Describe() const;  // "Virtual Camera (1209:0001, serial EMU00001)"
};

// The interfaces of the configuration descriptors in a device's
// "descriptors" blob (the device descriptor, then each configuration).
// Whatever lengths the blob claims, nothing past its end is read.
std::vector<UsbInterfaceClass> InterfacesFromDescriptors(const std::string& blob);

// Every device under root (the sysfs folder /sys/bus/usb/devices); the
// interfaces from their attribute files, else from the descriptors blob.
std::vector<UsbDeviceFacts> ReadUsbDevices(const std::string& root = "/sys/bus/usb/devices");

// Other processes with path open, found in procRoot/<pid>/fd.
std::vector<LockHolder> ProcessesHolding(const std::string& path, const std::string& procRoot = "/proc");

// A camera named in the PTP/IP settings, and where it was named.
struct NetworkCameraSetting {
  std::string host;
  uint16_t port = 15740;
  std::string origin;  // "$PTPCLASS_PTPIP_CAMERAS" or the settings file's path
  std::string Address() const;  // "host:port", "[v6]:port"
};
std::vector<NetworkCameraSetting> NetworkCamerasInSettings();
// "host", "host:port", "[v6]:port"; false for an empty host or a bad port.
bool ParseCameraAddress(const std::string& text, NetworkCameraSetting* out);

}  // namespace ptpctl
