#include "device_key.h"

namespace brelm::win32 {

std::string DeviceKey(const std::wstring& path) {
  std::string lower;
  lower.reserve(path.size());
  for (wchar_t c : path) {
    // Device paths are ASCII; anything else makes no key.
    if (c < 0x20 || c > 0x7E) return {};
    lower.push_back(char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
  }
  const std::string prefix = "\\\\?\\usb#";
  if (lower.rfind(prefix, 0) != 0) return {};
  std::string rest = lower.substr(prefix.size());
  size_t tail = rest.rfind("#{");
  if (tail != std::string::npos) rest.resize(tail);
  if (rest.empty() || rest.find('\\') != std::string::npos) return {};
  return rest;
}

}  // namespace brelm::win32
