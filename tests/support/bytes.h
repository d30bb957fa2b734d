// Byte strings written out in tests: listed, as hex digits, or as PTP strings.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testenv {

inline std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// Two hex digits a byte ("0a1B...").
inline std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// A PTP string: count (units with the terminator) and UTF-16LE units.
inline std::vector<uint8_t> WireString(const std::u16string& text, bool terminated = true) {
  const size_t units = text.size() + (terminated ? 1 : 0);
  std::vector<uint8_t> out{static_cast<uint8_t>(units)};
  for (char16_t u : text) {
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  }
  if (terminated) out.insert(out.end(), {0, 0});
  return out;
}

}  // namespace testenv
