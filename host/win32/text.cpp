/*
 * Converts text between the ANSI code page and UTF-8, passing through UTF-16 both ways; an empty
 * result can mean empty input or a failed conversion.
 */
#include "host/text.h"

#include <string>

#include "wide.h"

namespace host {

std::string NarrowToUtf8(const std::string& text) {
  if (text.empty()) return {};
  // This first call only measures; with an explicit length, no terminator is counted.
  int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(size_t(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), wide.data(), n);
  return win32::Utf8(wide);
}

// Never a best-fit look-alike: a full-width solidus must not become '/'.
std::string Utf8ToNarrow(const std::string& text) {
  std::wstring wide = win32::Widen(text);
  if (wide.empty()) return {};
  // With no default character given, whatever the code page lacks becomes the system's default
  // one, and the loss is not reported.
  int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()),
                                nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string narrow(size_t(n), '\0');
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()),
                        narrow.data(), n, nullptr, nullptr);
  return narrow;
}

}  // namespace host
