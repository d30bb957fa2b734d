// The cameras on USB: every attached device with a still-image interface.
#pragma once

#include <memory>
#include <string>

#include "camera_source.h"
#include "usb_device.h"
#include "usb_link.h"

namespace brelm {

// PTPCLASS_USB=0 (or false, no, off) switches USB off; it is on otherwise.
bool UsbEnabled();
// Whether this host's transport reaches USB cameras at all.
bool UsbReachable();
// The link options, with PTPCLASS_USB_TIMEOUT_MS applied.
UsbLinkOptions UsbOptionsFromEnvironment();

// Lists the devices under a sysfs directory (the system's unless a test
// names another).
std::unique_ptr<CameraSource> MakeUsbCameraSource(
    const std::string& sysfsRoot = usb::kSysfsUsbDevices);

}  // namespace brelm
