// The still-image devices bound to WinUSB, from SetupAPI: listing opens no
// device, so a camera another program holds is listed all the same.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "winusb_api.h"

namespace brelm::win32 {

struct WinUsbDevice {
  std::wstring path;   // the device interface path CreateFileW opens
  std::string key;     // DeviceKey(path)
  std::string name;    // friendly name or description; empty when it has none
  uint16_t vendorId = 0;
  uint16_t productId = 0;
};

// Present USB devices whose function driver is WinUSB and which offer the
// still-image interface (class 6, subclass 1, protocol 1), ordered by key.
std::vector<WinUsbDevice> ListWinUsbDevices(const WinUsbApi& api);

}  // namespace brelm::win32
