#include <cstring>

#include "fakes/fake_transport.h"

namespace fake {

void PutU8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutString(std::vector<uint8_t>& out, const std::string& ascii) {
  if (ascii.empty()) {
    out.push_back(0);
    return;
  }
  out.push_back(static_cast<uint8_t>(ascii.size() + 1));
  for (unsigned char c : ascii) PutU16(out, c);
  PutU16(out, 0);
}

std::vector<uint8_t> Utf16Units(const std::u16string& text) {
  std::vector<uint8_t> bytes;
  for (char16_t u : text) PutU16(bytes, u);
  return bytes;
}

ptpclass::CameraModelEntry MakeEntry(const std::string& name, const std::string& path,
                                     uint32_t modelType) {
  ptpclass::CameraModelEntry entry{};
  std::strncpy(entry.name, name.c_str(), sizeof entry.name - 1);
  entry.pathForm = path.empty() ? 0 : ptpclass::kPathInline;
  entry.modelType = modelType;
  for (size_t i = 0; i < path.size() && i < 127; ++i) {
    entry.devicePath[2 * i] = static_cast<uint8_t>(path[i]);
  }
  return entry;
}

}  // namespace fake
