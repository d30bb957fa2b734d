// UTF-8 <-> UTF-16 for the wide Windows APIs.
#pragma once

#include <windows.h>

#include <string>

namespace host::win32 {

std::wstring Widen(const std::string& utf8);
std::string Utf8(const wchar_t* wide, int length = -1);
inline std::string Utf8(const std::wstring& wide) { return Utf8(wide.c_str(), int(wide.size())); }
// The flags for CP_ACP conversions: no best fit, precomposed; none under
// UTF-8, which refuses both (ansi_code_page.cpp).
DWORD ToAnsiFlags();
DWORD FromAnsiFlags();
// Seconds since 1970 of a FILETIME (100 ns ticks since 1601).
int64_t UnixSeconds(const FILETIME& t);

}  // namespace host::win32
