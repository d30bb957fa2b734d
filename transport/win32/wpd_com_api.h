// The COM calls the WPD link makes outside the device's own interfaces, as a
// table: the system's in production, fakes in tests, which also stand in for
// the objects CoCreateInstance makes.
#pragma once

#include "wpd_api.h"

namespace brelm::win32 {

struct WpdComApi {
  HRESULT(WINAPI* CoInitializeEx)(LPVOID, DWORD);
  void(WINAPI* CoUninitialize)();
  HRESULT(WINAPI* CoCreateInstance)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
  void(WINAPI* CoTaskMemFree)(LPVOID);
  HRESULT(WINAPI* PropVariantClear)(PROPVARIANT*);
};

const WpdComApi* SystemWpdComApi();

}  // namespace brelm::win32
