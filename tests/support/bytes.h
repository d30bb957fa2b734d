// Bytes written as hex digits in a test ("0a1B..."): two digits a byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testenv {

inline std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

}  // namespace testenv
