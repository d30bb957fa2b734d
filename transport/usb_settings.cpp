// The USB settings every host's USB source reads.
#include <cstdlib>
#include <string>

#include "usb_camera_source.h"

namespace brelm {
namespace {

constexpr uint32_t kLongestTimeoutMs = 0x7FFFFFFF;

}  // namespace

bool UsbEnabled() {
  const char* v = std::getenv("PTPCLASS_USB");
  if (!v) return true;
  std::string s = v;
  return !(s == "0" || s == "false" || s == "no" || s == "off");
}

UsbLinkOptions UsbOptionsFromEnvironment() {
  UsbLinkOptions options;
  if (const char* v = std::getenv("PTPCLASS_USB_TIMEOUT_MS"); v && *v) {
    char* end = nullptr;
    unsigned long long ms = std::strtoull(v, &end, 10);
    if (*end == '\0' && ms > 0 && ms <= kLongestTimeoutMs) options.timeout = usb::Millis(ms);
  }
  return options;
}

}  // namespace brelm
