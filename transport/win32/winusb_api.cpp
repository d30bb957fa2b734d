/*
 * Builds the table of system functions for the WinUSB link once per process. SystemWinUsbApi calls
 * Load on first use and keeps what it returns, null included, so a failed load is not tried again.
 * The SetupAPI and kernel functions are linked directly, while those of winusb.dll are looked up
 * by name.
 */
#include "winusb_api.h"

namespace brelm::win32 {
namespace {

// Writes the address through out even when the export is missing, so the entry is then null; the
// result tells Load.
template <typename F>
bool Resolve(HMODULE module, const char* name, F* out) {
  FARPROC p = GetProcAddress(module, name);
  // The table's types are the documented signatures of these exports.
  *out = reinterpret_cast<F>(reinterpret_cast<void*>(p));
  return p != nullptr;
}

WinUsbApi* Load() {
  static WinUsbApi api{};
  api.SetupDiGetClassDevsW = ::SetupDiGetClassDevsW;
  api.SetupDiEnumDeviceInterfaces = ::SetupDiEnumDeviceInterfaces;
  api.SetupDiGetDeviceInterfaceDetailW = ::SetupDiGetDeviceInterfaceDetailW;
  api.SetupDiGetDeviceRegistryPropertyW = ::SetupDiGetDeviceRegistryPropertyW;
  api.SetupDiDestroyDeviceInfoList = ::SetupDiDestroyDeviceInfoList;
  api.CreateFileW = ::CreateFileW;
  api.CloseHandle = ::CloseHandle;
  api.GetLastError = ::GetLastError;
  // From the system folder only, never from beside the application.
  HMODULE winusb = LoadLibraryExW(L"winusb.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!winusb) return nullptr;
  // One missing export is enough to give up the whole table, so code that holds a table can call
  // its entries unchecked.
  bool ok = Resolve(winusb, "WinUsb_Initialize", &api.WinUsb_Initialize) &&
            Resolve(winusb, "WinUsb_Free", &api.WinUsb_Free) &&
            Resolve(winusb, "WinUsb_QueryInterfaceSettings", &api.WinUsb_QueryInterfaceSettings) &&
            Resolve(winusb, "WinUsb_QueryPipe", &api.WinUsb_QueryPipe) &&
            Resolve(winusb, "WinUsb_SetPipePolicy", &api.WinUsb_SetPipePolicy) &&
            Resolve(winusb, "WinUsb_ReadPipe", &api.WinUsb_ReadPipe) &&
            Resolve(winusb, "WinUsb_WritePipe", &api.WinUsb_WritePipe) &&
            Resolve(winusb, "WinUsb_ControlTransfer", &api.WinUsb_ControlTransfer) &&
            Resolve(winusb, "WinUsb_ResetPipe", &api.WinUsb_ResetPipe);
  return ok ? &api : nullptr;  // the module stays loaded for the process
}

}  // namespace

const WinUsbApi* SystemWinUsbApi() {
  static const WinUsbApi* api = Load();
  return api;
}

}  // namespace brelm::win32
