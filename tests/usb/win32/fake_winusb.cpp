#include "fake_winusb.h"

#include <cstring>

namespace usbtest {
namespace {

using brelm::usb::PipeStatus;

FakeWinUsbBus* bus = nullptr;
thread_local DWORD lastError = 0;

constexpr UCHAR kBulkIn = 0x81, kBulkOut = 0x02, kInterrupt = 0x83;
constexpr UCHAR kInterfaceNumber = 0;
HDEVINFO const kSet = reinterpret_cast<HDEVINFO>(0x5E7);

BOOL Fail(DWORD error) {
  lastError = error;
  return FALSE;
}

BOOL Result(PipeStatus s) {
  switch (s) {
    case PipeStatus::kOk: return TRUE;
    case PipeStatus::kTimeout: return Fail(ERROR_SEM_TIMEOUT);
    case PipeStatus::kStall: return Fail(ERROR_GEN_FAILURE);
    case PipeStatus::kGone: return Fail(ERROR_DEVICE_NOT_CONNECTED);
    default: return Fail(ERROR_IO_DEVICE);
  }
}

FakeWinUsbDevice* DeviceAt(ULONG_PTR index) {
  return index < bus->devices.size() ? &bus->devices[index] : nullptr;
}

UsbCameraDevice* CameraOf(WINUSB_INTERFACE_HANDLE h) { return static_cast<UsbCameraDevice*>(h); }

HDEVINFO WINAPI GetClassDevs(const GUID*, PCWSTR, HWND, DWORD) {
  ++bus->record.openLists;
  return kSet;
}

BOOL WINAPI EnumInterfaces(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD index,
                           PSP_DEVICE_INTERFACE_DATA data) {
  if (index >= bus->devices.size()) return Fail(ERROR_NO_MORE_ITEMS);
  data->Reserved = index;
  return TRUE;
}

BOOL WINAPI InterfaceDetail(HDEVINFO, PSP_DEVICE_INTERFACE_DATA data,
                            PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size, PDWORD needed,
                            PSP_DEVINFO_DATA info) {
  FakeWinUsbDevice* d = DeviceAt(data->Reserved);
  if (!d) return Fail(ERROR_INVALID_PARAMETER);
  DWORD want = DWORD(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                     (d->path.size() + 1) * sizeof(wchar_t));
  if (needed) *needed = want;
  if (!detail || size < want) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(detail->DevicePath, d->path.c_str(), (d->path.size() + 1) * sizeof(wchar_t));
  if (info) info->Reserved = data->Reserved;
  return TRUE;
}

BOOL WINAPI RegistryProperty(HDEVINFO, PSP_DEVINFO_DATA info, DWORD property, PDWORD type,
                             PBYTE buffer, DWORD size, PDWORD required) {
  FakeWinUsbDevice* d = DeviceAt(info->Reserved);
  if (!d) return Fail(ERROR_INVALID_PARAMETER);
  std::vector<std::wstring> strings;
  DWORD kind = REG_SZ;
  switch (property) {
    case SPDRP_SERVICE: strings = {d->service}; break;
    case SPDRP_FRIENDLYNAME: strings = {d->friendlyName}; break;
    case SPDRP_DEVICEDESC: strings = {d->description}; break;
    case SPDRP_HARDWAREID: strings = {d->hardwareId}, kind = REG_MULTI_SZ; break;
    case SPDRP_COMPATIBLEIDS: strings = d->compatibleIds, kind = REG_MULTI_SZ; break;
    default: return Fail(ERROR_INVALID_DATA);
  }
  if (strings.empty() || strings[0].empty()) return Fail(ERROR_INVALID_DATA);
  std::wstring value;
  for (const std::wstring& s : strings) value += s + L'\0';
  if (kind == REG_MULTI_SZ) value += L'\0';
  DWORD bytes = DWORD(value.size() * sizeof(wchar_t));
  if (required) *required = bytes;
  if (type) *type = kind;
  if (size < bytes) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(buffer, value.data(), bytes);
  return TRUE;
}

BOOL WINAPI DestroyList(HDEVINFO set) {
  if (set != kSet) return Fail(ERROR_INVALID_HANDLE);
  --bus->record.openLists;
  return TRUE;
}

HANDLE WINAPI CreateFile(LPCWSTR path, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
  for (FakeWinUsbDevice& d : bus->devices) {
    if (d.path == path && d.camera) {
      ++bus->record.openFiles;
      return reinterpret_cast<HANDLE>(d.camera);
    }
  }
  lastError = ERROR_FILE_NOT_FOUND;
  return INVALID_HANDLE_VALUE;
}

BOOL WINAPI Close(HANDLE) {
  --bus->record.openFiles;
  return TRUE;
}

DWORD WINAPI LastError() { return lastError; }

BOOL WINAPI Initialize(HANDLE file, PWINUSB_INTERFACE_HANDLE out) {
  ++bus->record.openInterfaces;
  *out = file;
  return TRUE;
}

BOOL WINAPI Free(WINUSB_INTERFACE_HANDLE) {
  --bus->record.openInterfaces;
  return TRUE;
}

BOOL WINAPI InterfaceSettings(WINUSB_INTERFACE_HANDLE, UCHAR alt, PUSB_INTERFACE_DESCRIPTOR d) {
  if (alt != 0) return Fail(ERROR_NO_MORE_ITEMS);
  *d = {};
  d->bLength = sizeof *d;
  d->bInterfaceNumber = kInterfaceNumber;
  d->bNumEndpoints = 3;
  d->bInterfaceClass = 6;
  d->bInterfaceSubClass = 1;
  d->bInterfaceProtocol = 1;
  return TRUE;
}

BOOL WINAPI QueryPipe(WINUSB_INTERFACE_HANDLE h, UCHAR, UCHAR index, PWINUSB_PIPE_INFORMATION p) {
  using brelm::usb::Endpoint;
  static const struct {
    USBD_PIPE_TYPE type;
    UCHAR id;
    Endpoint endpoint;
  } pipes[] = {{UsbdPipeTypeBulk, kBulkIn, Endpoint::kBulkIn},
               {UsbdPipeTypeBulk, kBulkOut, Endpoint::kBulkOut},
               {UsbdPipeTypeInterrupt, kInterrupt, Endpoint::kInterrupt}};
  if (index >= 3) return Fail(ERROR_NO_MORE_ITEMS);
  p->PipeType = pipes[index].type;
  p->PipeId = pipes[index].id;
  p->MaximumPacketSize = USHORT(CameraOf(h)->PacketSize(pipes[index].endpoint));
  p->Interval = pipes[index].type == UsbdPipeTypeInterrupt ? 8 : 0;
  return TRUE;
}

std::map<UCHAR, ULONG> timeouts;

BOOL WINAPI SetPolicy(WINUSB_INTERFACE_HANDLE, UCHAR pipe, ULONG policy, ULONG size, PVOID value) {
  if (policy != PIPE_TRANSFER_TIMEOUT || size != sizeof(ULONG)) return Fail(ERROR_INVALID_PARAMETER);
  std::memcpy(&timeouts[pipe], value, sizeof(ULONG));
  return TRUE;
}

BOOL WINAPI ReadPipe(WINUSB_INTERFACE_HANDLE h, UCHAR pipe, PUCHAR data, ULONG size, PULONG done,
                     LPOVERLAPPED) {
  size_t n = 0;
  PipeStatus s;
  if (pipe == kBulkIn && bus->bulkInStalled) {
    s = PipeStatus::kStall;
  } else if (pipe == kBulkIn) {
    s = CameraOf(h)->BulkIn(data, size, &n);
  } else if (pipe == kInterrupt) {
    s = CameraOf(h)->InterruptIn(data, size, &n, brelm::usb::Millis(timeouts[pipe]));
  } else {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  *done = ULONG(n);
  return Result(s);
}

BOOL WINAPI WritePipe(WINUSB_INTERFACE_HANDLE h, UCHAR pipe, PUCHAR data, ULONG size, PULONG done,
                      LPOVERLAPPED) {
  if (pipe != kBulkOut) return Fail(ERROR_INVALID_PARAMETER);
  size_t n = 0;
  PipeStatus s = CameraOf(h)->BulkOut(data, size, &n);
  *done = ULONG(n);
  return Result(s);
}

BOOL WINAPI Control(WINUSB_INTERFACE_HANDLE h, WINUSB_SETUP_PACKET setup, PUCHAR data, ULONG size,
                    PULONG done, LPOVERLAPPED) {
  bus->record.controlIndexes.push_back(setup.Index);
  if (setup.Length != size) return Fail(ERROR_INVALID_PARAMETER);
  *done = 0;
  if (setup.RequestType == 0x21) {
    PipeStatus s = CameraOf(h)->ControlOut(setup.Request, data, setup.Length);
    if (s == PipeStatus::kOk) *done = size;
    return Result(s);
  }
  if (setup.RequestType == 0xA1) {
    size_t n = 0;
    PipeStatus s = CameraOf(h)->ControlIn(setup.Request, data, setup.Length, &n);
    *done = ULONG(n);
    return Result(s);
  }
  return Fail(ERROR_INVALID_PARAMETER);
}

BOOL WINAPI ResetPipe(WINUSB_INTERFACE_HANDLE h, UCHAR pipe) {
  bus->record.resetPipes.push_back(pipe);
  if (pipe == kBulkIn) bus->bulkInStalled = false;
  using brelm::usb::Endpoint;
  const Endpoint endpoint = pipe == kBulkIn    ? Endpoint::kBulkIn
                            : pipe == kBulkOut ? Endpoint::kBulkOut
                                               : Endpoint::kInterrupt;
  return Result(CameraOf(h)->ClearHalt(endpoint));
}

const brelm::win32::WinUsbApi kFakeApi = {
    GetClassDevs, EnumInterfaces, InterfaceDetail, RegistryProperty, DestroyList,
    CreateFile,   Close,          LastError,       Initialize,       Free,
    InterfaceSettings, QueryPipe, SetPolicy,       ReadPipe,         WritePipe,
    Control,      ResetPipe};

}  // namespace

FakeWinUsbBus::FakeWinUsbBus() {
  bus = this;
  timeouts.clear();
}

FakeWinUsbBus::~FakeWinUsbBus() { bus = nullptr; }

const brelm::win32::WinUsbApi& FakeWinUsbBus::Api() const { return kFakeApi; }

}  // namespace usbtest
