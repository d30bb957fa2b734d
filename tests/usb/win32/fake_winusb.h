// WinUSB and SetupAPI as a table of fakes: a bus of devices, each a
// UsbCameraDevice behind the WinUSB calls, so the WinUSB link runs over the
// virtual camera's responder.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "usb_camera_device.h"
#include "winusb_api.h"

namespace usbtest {

// The device side lives in the emulated bus's namespace.
using usbemu::DeviceOptions;
using usbemu::DeviceRecord;
using usbemu::UsbCameraDevice;
using brelm::usb::Endpoint;

struct FakeWinUsbDevice {
  std::wstring path;
  std::wstring service = L"WinUSB";
  std::vector<std::wstring> compatibleIds = {L"USB\\Class_06&SubClass_01&Prot_01",
                                             L"USB\\Class_06&SubClass_01", L"USB\\Class_06"};
  std::wstring friendlyName;
  std::wstring description;
  std::wstring hardwareId = L"USB\\VID_04A9&PID_3218&REV_0002";
  UsbCameraDevice* camera = nullptr;  // null: listed but cannot be opened
};

// What the fakes saw.
struct FakeWinUsbRecord {
  std::vector<UCHAR> resetPipes;
  std::vector<USHORT> controlIndexes;
  uint32_t openFiles = 0;  // CreateFileW not yet matched by CloseHandle
  uint32_t openInterfaces = 0;
  uint32_t openLists = 0;
};

// Installs itself as the one bus the fake functions see; one at a time.
class FakeWinUsbBus {
 public:
  FakeWinUsbBus();
  ~FakeWinUsbBus();
  void Add(FakeWinUsbDevice device) { devices.push_back(std::move(device)); }
  // The next bulk-in read fails as a halted endpoint does, until its pipe is reset.
  void StallBulkIn() { bulkInStalled = true; }
  const brelm::win32::WinUsbApi& Api() const;

  std::vector<FakeWinUsbDevice> devices;
  FakeWinUsbRecord record;
  bool bulkInStalled = false;
};

}  // namespace usbtest
