#include "host/text.h"

#include <string>

#include "wide.h"

namespace host {

std::string NarrowToUtf8(const std::string& text) {
  if (text.empty()) return {};
  const DWORD flags = win32::FromAnsiFlags();
  int n = ::MultiByteToWideChar(CP_ACP, flags, text.data(), int(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(size_t(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, flags, text.data(), int(text.size()), wide.data(), n);
  return win32::Utf8(wide);
}

// Never a best-fit look-alike: a full-width solidus must not become '/'.
std::string Utf8ToNarrow(const std::string& text) {
  std::wstring wide = win32::Widen(text);
  if (wide.empty()) return {};
  const DWORD flags = win32::ToAnsiFlags();
  int n = ::WideCharToMultiByte(CP_ACP, flags, wide.data(), int(wide.size()), nullptr, 0, nullptr,
                                nullptr);
  if (n <= 0) return {};
  std::string narrow(size_t(n), '\0');
  ::WideCharToMultiByte(CP_ACP, flags, wide.data(), int(wide.size()), narrow.data(), n, nullptr,
                        nullptr);
  return narrow;
}

bool Utf8ToNarrowExactly(const std::string& text, std::string* narrow) {
  narrow->clear();
  if (text.empty()) return true;
  // Malformed UTF-8 has no exact form in any code page.
  const int units = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                          int(text.size()), nullptr, 0);
  if (units <= 0) return false;
  std::wstring wide(size_t(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), wide.data(),
                        units);
  // UTF-8 refuses best-fit and default-character requests alike; what it
  // cannot encode (a lone surrogate) came from no valid UTF-8 anyway.
  const bool utf8 = ::GetACP() == CP_UTF8;
  BOOL defaulted = FALSE;
  BOOL* usedDefault = utf8 ? nullptr : &defaulted;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  const int n = ::WideCharToMultiByte(CP_ACP, flags, wide.data(), units, nullptr, 0, nullptr,
                                      usedDefault);
  if (n <= 0 || defaulted) return false;
  narrow->assign(size_t(n), '\0');
  ::WideCharToMultiByte(CP_ACP, flags, wide.data(), units, narrow->data(), n, nullptr, nullptr);
  return true;
}

}  // namespace host
