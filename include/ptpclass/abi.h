// Calling conventions and export markers of the binary interface, for every
// compiler that builds the library or an application against it (GCC, Clang,
// MinGW, MSVC).
#pragma once

// Transport, camera-data, callback and event functions: __stdcall on 32-bit
// Windows, as the interface was laid out there; the host default elsewhere
// (64-bit Windows has the one x64 convention). Interface methods keep the
// compiler's default for members (__thiscall on 32-bit Windows).
#if defined(_WIN32) && !defined(_WIN64)
#define PTPCLASS_STDCALL __stdcall
#else
#define PTPCLASS_STDCALL
#endif

// The library's two exports. On Windows a module-definition file names them,
// so the declaration needs no marker (an application may still import them
// through the import library); elsewhere they are the only symbols with
// default visibility.
#if !defined(_WIN32) && defined(__GNUC__)
#define PTPCLASS_EXPORT __attribute__((visibility("default")))
#else
#define PTPCLASS_EXPORT
#endif
