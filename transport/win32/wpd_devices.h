// The portable devices on USB, from the device manager.
#pragma once

#include <string>
#include <vector>

#include "wpd_com_api.h"

namespace brelm::win32 {

struct WpdDevice {
  std::wstring pnpId;  // what IPortableDevice::Open takes
  std::string key;     // DeviceKey(pnpId)
  std::string name;    // the friendly name; empty when it has none
};

// Nothing when the portable-device service is missing (as under Wine).
std::vector<WpdDevice> ListWpdDevices(const WpdComApi& com);

}  // namespace brelm::win32
