// The pipes of a still-image interface on a device bound to WinUSB.
#pragma once

#include <memory>
#include <string>

#include "usb_pipe.h"
#include "winusb_api.h"

namespace brelm::win32 {

// Opens the device interface path and finds the still-image interface's
// bulk-in, bulk-out and interrupt-in pipes. Null when the device is gone,
// held by another program, or not a still-image device.
std::unique_ptr<usb::UsbPipe> OpenWinUsbPipe(const WinUsbApi& api, const std::wstring& path);

// How a failed WinUSB call's error reads for the link.
usb::PipeStatus StatusOfError(DWORD error);

}  // namespace brelm::win32
