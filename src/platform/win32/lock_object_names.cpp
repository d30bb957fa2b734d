#include "platform/win32/lock_object_names.h"

#include <windows.h>

#include "platform/sha256.h"

namespace ptpclass::platform::win32 {

namespace {

constexpr wchar_t kHexDigits[] = L"0123456789abcdef";

std::wstring Digest(const std::wstring& text) {
  std::wstring hex;
  // 128 bits tell names apart; the full digest would only lengthen the name.
  const auto digest = Sha256(text.data(), text.size() * sizeof(wchar_t));
  for (size_t i = 0; i < 16; ++i) {
    hex += kHexDigits[digest[i] >> 4];
    hex += kHexDigits[digest[i] & 0x0F];
  }
  return hex;
}

size_t NamespacePrefixLength(const std::wstring& name) {
  for (const wchar_t* prefix : {L"Global\\", L"Local\\"}) {
    const size_t length = wcslen(prefix);
    if (name.compare(0, length, prefix) == 0) return length;
  }
  return 0;
}

}  // namespace

bool MakeLockObjectNames(const char* name, LockObjectNames* names) {
  if (name == nullptr || names == nullptr) return false;
  // Converted first: in a double-byte code page a 0x5C byte may be the second
  // half of a character, not a backslash.
  const int units = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
  if (units <= 0) return false;
  std::wstring wide(static_cast<size_t>(units), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide.data(), units) != units) return false;
  wide.resize(static_cast<size_t>(units) - 1);
  const size_t prefix = NamespacePrefixLength(wide);
  for (size_t i = prefix; i < wide.size(); ++i) {
    if (wide[i] == L'\\') wide[i] = L'/';
  }
  const std::wstring space = wide.substr(0, prefix);
  const std::wstring digest = Digest(wide);
  names->semaphore = wide;
  names->waiters = space + L"ptpclass-waiters-" + digest;
  names->holder = space + L"ptpclass-holder-" + digest;
  return true;
}

}  // namespace ptpclass::platform::win32
