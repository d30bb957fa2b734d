#include "host/ansi_code_page.h"

#include <climits>

#include "wide.h"

namespace host {

namespace {
static_assert(sizeof(wchar_t) == sizeof(char16_t));
int Clamp(size_t n) { return n > size_t(INT_MAX) ? INT_MAX : int(n); }
}  // namespace

bool AnsiCodePageIsUtf8() { return GetACP() == CP_UTF8; }

// UTF-8 takes no flags but the ones that refuse invalid input: best fit and
// precomposition mean nothing there, and passing them fails the call.
DWORD win32::ToAnsiFlags() { return AnsiCodePageIsUtf8() ? 0 : WC_NO_BEST_FIT_CHARS; }
DWORD win32::FromAnsiFlags() { return AnsiCodePageIsUtf8() ? 0 : MB_PRECOMPOSED; }

// A size of 0 would ask for the needed size instead of converting, hence
// the refusals of empty buffers.
int UnitsToAnsi(const char16_t* units, size_t count, char* destination, size_t capacity) {
  if (units == nullptr || destination == nullptr || count == 0 || capacity == 0 ||
      count > size_t(INT_MAX)) {
    return -1;
  }
  const int written = WideCharToMultiByte(CP_ACP, win32::ToAnsiFlags(),
                                          reinterpret_cast<const wchar_t*>(units), int(count),
                                          destination, Clamp(capacity), nullptr, nullptr);
  return written > 0 ? written : -1;  // also when the bytes do not fit
}

int AnsiToUnits(const char* bytes, size_t count, char16_t* destination, size_t capacity) {
  if (bytes == nullptr || destination == nullptr || count == 0 || capacity == 0 ||
      count > size_t(INT_MAX)) {
    return -1;
  }
  const int written = MultiByteToWideChar(CP_ACP, win32::FromAnsiFlags(), bytes, int(count),
                                          reinterpret_cast<wchar_t*>(destination),
                                          Clamp(capacity));
  return written > 0 ? written : -1;  // also when the units do not fit
}

int AnsiHalfWidth(const char* text, char* destination, size_t capacity) {
  if (text == nullptr || destination == nullptr || capacity == 0) return -1;
  const int written = LCMapStringA(GetSystemDefaultLCID(), LCMAP_HALFWIDTH, text, -1, destination,
                                   Clamp(capacity));
  return written > 0 ? written : -1;
}

}  // namespace host
