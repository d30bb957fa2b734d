/*
 * Walks the USB device interfaces that are present and keeps those that run on the WinUSB service
 * and name the still-image class among their compatible ids. ListWinUsbDevices reads each path
 * first, then the registry properties through StringsOf, and skips a device as soon as one test
 * fails. A failed property query costs at most that one device or field. The result is sorted by
 * key, whatever order SetupAPI gives.
 */
#include "winusb_devices.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>

#include "device_key.h"

namespace brelm::win32 {
namespace {

// Every USB device's interface, registered by the hub driver whatever
// function driver is bound.
constexpr GUID kUsbDeviceInterface = {
    0xa5dcbf10, 0x6530, 0x11d2, {0x90, 0x1f, 0x00, 0xc0, 0x4f, 0xb9, 0x51, 0xed}};
// In lower case because ids pass through Lower before the comparison.
constexpr const wchar_t* kStillImageCompatibleId = L"usb\\class_06&subclass_01&prot_01";
constexpr DWORD kLongestProperty = 4096;  // bytes; registry strings of a device are short

// Changes ASCII letters only, so the result does not depend on the process locale.
std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s) c = (c >= L'A' && c <= L'Z') ? wchar_t(c + (L'a' - L'A')) : c;
  return s;
}

// A string or multi-string property as its strings; nothing on failure.
std::vector<std::wstring> StringsOf(const WinUsbApi& api, HDEVINFO set, SP_DEVINFO_DATA* info,
                                    DWORD property) {
  std::vector<wchar_t> buffer(kLongestProperty / sizeof(wchar_t) + 2, L'\0');
  DWORD type = 0, size = 0;
  if (!api.SetupDiGetDeviceRegistryPropertyW(set, info, property, &type,
                                             reinterpret_cast<PBYTE>(buffer.data()),
                                             kLongestProperty, &size) ||
      (type != REG_SZ && type != REG_MULTI_SZ)) {
    return {};
  }
  // Whatever size and terminators the registry claims, reading stops inside
  // the buffer: its last two units stay zero.
  size_t units = std::min<size_t>(size / sizeof(wchar_t), buffer.size() - 2);
  std::vector<std::wstring> out;
  // The units A B 0 C 0 0 give "AB" at 0 and "C" at 3; the empty string at 5 ends the list. A
  // plain string gives one entry.
  for (size_t i = 0; i < units;) {
    size_t n = std::wcslen(buffer.data() + i);
    if (n == 0) break;
    out.emplace_back(buffer.data() + i, std::min(n, units - i));
    i += n + 1;
  }
  return out;
}

std::string Narrow(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) s.push_back(c >= 0x20 && c < 0x7F ? char(c) : '?');
  return s;
}

// Reads up to four hex digits after the tag: "usb\vid_1234&pid_0042" gives 0x1234 for "vid_" and
// 0x0042 for "pid_". An id without the tag gives 0.
uint16_t HexAfter(const std::wstring& id, const wchar_t* tag) {
  size_t at = id.find(tag);
  if (at == std::wstring::npos) return 0;
  std::wstring digits = id.substr(at + std::wcslen(tag), 4);
  return uint16_t(std::wcstoul(digits.c_str(), nullptr, 16));
}

}  // namespace

std::vector<WinUsbDevice> ListWinUsbDevices(const WinUsbApi& api) {
  std::vector<WinUsbDevice> out;
  HDEVINFO set = api.SetupDiGetClassDevsW(&kUsbDeviceInterface, nullptr, nullptr,
                                          DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return out;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    if (!api.SetupDiEnumDeviceInterfaces(set, nullptr, &kUsbDeviceInterface, index, &iface)) break;
    DWORD needed = 0;
    // This first call only asks for the size; it is expected to fail, so its result is ignored and
    // needed is checked instead.
    api.SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &needed, nullptr);
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) || needed > 64 * 1024) continue;
    // Aligned storage for the variable-length record.
    std::vector<DWORD> storage(needed / sizeof(DWORD) + 2, 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
    // SetupAPI wants the fixed size of the structure here, not the size of the whole record.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    if (!api.SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, needed, nullptr, &info)) {
      continue;
    }
    // Bounds the search for the end of the path to the storage: needed 10 gives 4 DWORDs, 16
    // bytes, and (16 - 4) / 2 = 6 units.
    size_t pathUnits = (storage.size() * sizeof(DWORD) - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W,
                                                                  DevicePath)) / sizeof(wchar_t);
    WinUsbDevice d;
    d.path.assign(detail->DevicePath, wcsnlen(detail->DevicePath, pathUnits));

    std::vector<std::wstring> service = StringsOf(api, set, &info, SPDRP_SERVICE);
    if (service.empty() || Lower(service[0]) != L"winusb") continue;
    std::vector<std::wstring> compatible = StringsOf(api, set, &info, SPDRP_COMPATIBLEIDS);
    bool stillImage = std::any_of(compatible.begin(), compatible.end(), [](const std::wstring& id) {
      return Lower(id) == kStillImageCompatibleId;
    });
    if (!stillImage) continue;
    d.key = DeviceKey(d.path);
    if (d.key.empty()) continue;
    std::vector<std::wstring> name = StringsOf(api, set, &info, SPDRP_FRIENDLYNAME);
    if (name.empty()) name = StringsOf(api, set, &info, SPDRP_DEVICEDESC);
    if (!name.empty()) d.name = Narrow(name[0]);
    std::vector<std::wstring> hardware = StringsOf(api, set, &info, SPDRP_HARDWAREID);
    if (!hardware.empty()) {
      std::wstring id = Lower(hardware[0]);
      d.vendorId = HexAfter(id, L"vid_");
      d.productId = HexAfter(id, L"pid_");
    }
    out.push_back(std::move(d));
  }
  api.SetupDiDestroyDeviceInfoList(set);
  std::sort(out.begin(), out.end(),
            [](const WinUsbDevice& a, const WinUsbDevice& b) { return a.key < b.key; });
  return out;
}

}  // namespace brelm::win32
