// One name for a USB device however Windows reaches it: the device interface
// paths of WinUSB and of the portable-device driver both read
// \\?\usb#vid_xxxx&pid_xxxx#<instance>#{interface class}; what lies between
// the bus and the interface class names the device.
#pragma once

#include <string>

namespace brelm::win32 {

// "vid_04a9&pid_3218#0123456789", in lower case; empty for a path that is
// not of a USB device.
std::string DeviceKey(const std::wstring& interfacePath);

}  // namespace brelm::win32
