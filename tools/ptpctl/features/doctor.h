// ptpctl doctor: what stops a camera from working, each cause in words with
// its fix. The facts come from the host (USB devices in sysfs, who holds a
// device node open, the PTP/IP cameras in the settings) and from opening a
// session on every camera the library lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "features/doctor_facts.h"

namespace ptpctl {

enum class Verdict { kOk, kProblem };

struct Finding {
  std::string check;  // "usb", "usb_mode", "node_access", "interface_claimed", "lock", "open", "ptpip", "cameras"
  Verdict verdict = Verdict::kOk;
  std::string subject;  // the camera or device it is about
  std::string message;
  std::string fix;  // for problems
};

struct DoctorReport {
  std::vector<Finding> findings;
  size_t Problems() const;
  std::string Summary() const;
  std::string Text() const;
  nlohmann::json Json() const;
};

// The findings for one USB device (none when it is no camera).
std::vector<Finding> CheckUsbDevice(const UsbDeviceFacts& device);
// Runs every check; opens a session on each camera the library lists.
DoctorReport RunDoctor();

}  // namespace ptpctl
