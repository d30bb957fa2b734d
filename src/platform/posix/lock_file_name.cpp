#include "platform/posix/lock_file_name.h"

#include "ptpcore/sha256.h"

namespace ptpclass::platform::posix {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
// Well under NAME_MAX (255) on every common file system.
constexpr size_t kMaxEncodedLength = 200;

bool IsSafeByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '.' || c == '-';
}

}  // namespace

std::string LockFileName(const std::string& name) {
  // The two prefixes keep encoded and hashed names apart.
  std::string encoded = "n-";
  for (unsigned char c : name) {
    if (IsSafeByte(c)) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHexDigits[c >> 4];
      encoded += kHexDigits[c & 0x0F];
    }
  }
  if (encoded.size() <= kMaxEncodedLength) return encoded;

  std::string hashed = "h-";
  for (uint8_t b : ptpcore::Sha256(name.data(), name.size())) {
    hashed += kHexDigits[b >> 4];
    hashed += kHexDigits[b & 0x0F];
  }
  return hashed;
}

}  // namespace ptpclass::platform::posix
