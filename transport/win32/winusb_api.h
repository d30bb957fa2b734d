// The system calls the WinUSB link makes, as a table: the system's own in
// production, fakes in tests. Everything above the table is tested; only the
// functions it points to are not.
#pragma once

#include <windows.h>
#include <setupapi.h>
#include <winusb.h>

namespace brelm::win32 {

struct WinUsbApi {
  // SetupAPI: the device interfaces present and their registry properties.
  HDEVINFO(WINAPI* SetupDiGetClassDevsW)(const GUID*, PCWSTR, HWND, DWORD);
  BOOL(WINAPI* SetupDiEnumDeviceInterfaces)(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD,
                                            PSP_DEVICE_INTERFACE_DATA);
  BOOL(WINAPI* SetupDiGetDeviceInterfaceDetailW)(HDEVINFO, PSP_DEVICE_INTERFACE_DATA,
                                                 PSP_DEVICE_INTERFACE_DETAIL_DATA_W, DWORD, PDWORD,
                                                 PSP_DEVINFO_DATA);
  BOOL(WINAPI* SetupDiGetDeviceRegistryPropertyW)(HDEVINFO, PSP_DEVINFO_DATA, DWORD, PDWORD, PBYTE,
                                                  DWORD, PDWORD);
  BOOL(WINAPI* SetupDiDestroyDeviceInfoList)(HDEVINFO);
  // The device's file and the last error of the calling thread.
  HANDLE(WINAPI* CreateFileW)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
  BOOL(WINAPI* CloseHandle)(HANDLE);
  DWORD(WINAPI* GetLastError)();
  // winusb.dll.
  BOOL(WINAPI* WinUsb_Initialize)(HANDLE, PWINUSB_INTERFACE_HANDLE);
  BOOL(WINAPI* WinUsb_Free)(WINUSB_INTERFACE_HANDLE);
  BOOL(WINAPI* WinUsb_QueryInterfaceSettings)(WINUSB_INTERFACE_HANDLE, UCHAR,
                                              PUSB_INTERFACE_DESCRIPTOR);
  BOOL(WINAPI* WinUsb_QueryPipe)(WINUSB_INTERFACE_HANDLE, UCHAR, UCHAR, PWINUSB_PIPE_INFORMATION);
  BOOL(WINAPI* WinUsb_SetPipePolicy)(WINUSB_INTERFACE_HANDLE, UCHAR, ULONG, ULONG, PVOID);
  BOOL(WINAPI* WinUsb_ReadPipe)(WINUSB_INTERFACE_HANDLE, UCHAR, PUCHAR, ULONG, PULONG,
                                LPOVERLAPPED);
  BOOL(WINAPI* WinUsb_WritePipe)(WINUSB_INTERFACE_HANDLE, UCHAR, PUCHAR, ULONG, PULONG,
                                 LPOVERLAPPED);
  BOOL(WINAPI* WinUsb_ControlTransfer)(WINUSB_INTERFACE_HANDLE, WINUSB_SETUP_PACKET, PUCHAR, ULONG,
                                       PULONG, LPOVERLAPPED);
  BOOL(WINAPI* WinUsb_ResetPipe)(WINUSB_INTERFACE_HANDLE, UCHAR);
};

// The system's functions; null when winusb.dll cannot be loaded (it is
// loaded on first use, so Brelm.dll loads on hosts without it).
const WinUsbApi* SystemWinUsbApi();

}  // namespace brelm::win32
