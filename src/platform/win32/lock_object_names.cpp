#include "platform/win32/lock_object_names.h"

#include "host/text.h"
#include "platform/lock_objects.h"
#include "platform/platform.h"
#include "ptpcore/sha256.h"
#include "ptpcore/utf16.h"

namespace ptpclass::platform {

namespace win32 {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Of the name's UTF-16 form, as the system names its objects.
std::string Digest(const std::string& utf8) {
  const std::u16string units = ptpcore::Utf8ToUtf16(utf8);
  std::string hex;
  // 128 bits tell names apart; the full digest would only lengthen the name.
  const auto digest = ptpcore::Sha256(units.data(), units.size() * sizeof(char16_t));
  for (size_t i = 0; i < 16; ++i) {
    hex += kHexDigits[digest[i] >> 4];
    hex += kHexDigits[digest[i] & 0x0F];
  }
  return hex;
}

size_t NamespacePrefixLength(const std::string& name) {
  for (const std::string prefix : {"Global\\", "Local\\"}) {
    if (name.compare(0, prefix.size(), prefix) == 0) return prefix.size();
  }
  return 0;
}

}  // namespace

bool MakeLockObjectNames(const char* name, host::SystemLockObjects* names) {
  if (name == nullptr || names == nullptr) return false;
  // Converted first: in a double-byte code page a 0x5C byte may be the second
  // half of a character, not a backslash; in UTF-8 it is always one.
  std::string text = host::NarrowToUtf8(name);
  if (text.empty() && name[0] != '\0') return false;
  const size_t prefix = NamespacePrefixLength(text);
  for (size_t i = prefix; i < text.size(); ++i) {
    if (text[i] == '\\') text[i] = '/';
  }
  const std::string space = text.substr(0, prefix);
  const std::string digest = Digest(text);
  names->semaphore = text;
  names->waiters = space + "ptpclass-waiters-" + digest;
  names->holder = space + "ptpclass-holder-" + digest;
  return true;
}

}  // namespace win32

bool LockObjectsFor(const char* name, host::SystemLockObjects* objects) {
  return win32::MakeLockObjectNames(name, objects);
}

std::string LockFolderRefusals() { return {}; }

}  // namespace ptpclass::platform
