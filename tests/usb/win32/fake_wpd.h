// The portable-device API as fakes: a device manager, devices whose driver
// frames each MTP extension command into USB containers for a
// UsbCameraDevice (through the USB link, as the real driver frames them for
// the wire), the values and collections the API makes, and the COM calls.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "usb_camera_device.h"
#include "usb_link.h"
#include "wpd_com_api.h"

namespace usbtest {

// The device side lives in the emulated bus's namespace.
using usbemu::DeviceOptions;
using usbemu::DeviceRecord;
using usbemu::UsbCameraDevice;

struct FakeWpdDevice {
  std::wstring pnpId;
  std::wstring name;
  UsbCameraDevice* camera = nullptr;
};

struct FakeWpdRecord {
  uint32_t sendCommands = 0;
  uint32_t endedTransfers = 0;
  std::vector<std::wstring> clientNames;
  uint32_t opens = 0;
  uint32_t closes = 0;
  uint32_t advised = 0;  // callbacks held now
};

// Installs itself as what the fake COM calls reach; one at a time.
class FakeWpd {
 public:
  FakeWpd();
  ~FakeWpd();
  void Add(FakeWpdDevice device) { devices.push_back(std::move(device)); }
  const brelm::win32::WpdComApi& Api() const;
  // Reads the open device's interrupt pipe and calls back with what came.
  void PumpEvents();
  // Raises an event that is no PTP event (a driver's own).
  void RaiseForeignEvent();
  // Objects the fakes made that are still referenced; CoTaskMem blocks
  // handed out and not yet freed; COM initialisations not yet undone.
  long LiveObjects() const;
  long LiveAllocations() const;
  long ComDepth() const;

  std::vector<FakeWpdDevice> devices;
  FakeWpdRecord record;
  // The next command fails with this, in the driver's result property.
  HRESULT failNextCommand = S_OK;
  // READ_DATA claims this many times the bytes it hands over.
  uint32_t inflateBytesRead = 1;
  // Data phases are announced as of unknown length.
  bool unknownLengths = false;

  struct Driver;
  std::unique_ptr<Driver> driver;
};

}  // namespace usbtest
