// The USB cameras of a Windows host: those bound to WinUSB and those the
// portable-device (MTP) driver serves. A camera reachable both ways is
// listed once, through WinUSB: the user bound it to WinUSB on purpose, and
// that way the link drives the whole protocol itself (its own time-outs,
// cancel, device status and reset, stall recovery) with no driver between.
#pragma once

#include <memory>

#include "camera_directory.h"
#include "usb_link.h"
#include "winusb_api.h"
#include "wpd_com_api.h"

namespace brelm::win32 {

// Either table may be null: that way is then not used.
std::unique_ptr<CameraSource> MakeWindowsUsbCameraSource(const WinUsbApi* winusb,
                                                         const WpdComApi* wpd);

}  // namespace brelm::win32
