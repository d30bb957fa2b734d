#include "wide.h"

namespace host::win32 {

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(size_t(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), n);
  return wide;
}

std::string Utf8(const wchar_t* wide, int length) {
  if (length < 0) length = int(wcslen(wide));
  if (length == 0) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string text(size_t(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), n, nullptr, nullptr);
  return text;
}

int64_t UnixSeconds(const FILETIME& t) {
  const uint64_t ticks = uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime;
  return int64_t(ticks / 10000000ULL) - 11644473600LL;
}

}  // namespace host::win32
