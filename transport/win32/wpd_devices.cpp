/*
 * Lists the portable devices whose id yields a DeviceKey, sorted by that key. ListWpdDevices joins
 * COM for the call, asks the manager how many devices there are, then fetches their ids and names,
 * and frees the id strings itself. When the manager cannot be made, the list comes back empty.
 */
#include "wpd_devices.h"

#include <algorithm>

#include "device_key.h"

namespace brelm::win32 {
namespace {

constexpr DWORD kLongestName = 256;
constexpr DWORD kMostDevices = 256;

}  // namespace

std::vector<WpdDevice> ListWpdDevices(const WpdComApi& com) {
  std::vector<WpdDevice> out;
  HRESULT init = com.CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // S_FALSE also counts as a successful initialisation and needs its own CoUninitialize; a thread
  // already in another apartment type gets an error and none.
  bool owned = init == S_OK || init == S_FALSE;
  wpd::IPortableDeviceManager* manager = nullptr;
  if (SUCCEEDED(com.CoCreateInstance(wpd::kClsidPortableDeviceManager, nullptr,
                                     CLSCTX_INPROC_SERVER, wpd::kIidPortableDeviceManager,
                                     reinterpret_cast<void**>(&manager))) &&
      manager) {
    DWORD count = 0;
    if (SUCCEEDED(manager->GetDevices(nullptr, &count)) && count > 0) {
      count = std::min(count, kMostDevices);
      std::vector<LPWSTR> ids(count, nullptr);
      if (SUCCEEDED(manager->GetDevices(ids.data(), &count))) {
        // The second call may report another count than the first; ids bounds it.
        count = std::min<DWORD>(count, DWORD(ids.size()));
        for (DWORD i = 0; i < count; ++i) {
          if (!ids[i]) continue;
          WpdDevice d;
          d.pnpId = ids[i];
          d.key = DeviceKey(d.pnpId);
          WCHAR name[kLongestName] = {};
          DWORD units = kLongestName;
          if (SUCCEEDED(manager->GetDeviceFriendlyName(ids[i], name, &units))) {
            name[kLongestName - 1] = L'\0';
            for (const WCHAR* c = name; *c; ++c) d.name.push_back(*c >= 0x20 && *c < 0x7F ? char(*c) : '?');
          }
          // Only devices on USB: the driver's other devices (storage
          // volumes and the like) speak no PTP.
          if (!d.key.empty()) out.push_back(std::move(d));
        }
      }
      for (LPWSTR id : ids) {
        if (id) com.CoTaskMemFree(id);
      }
    }
    // The manager has to go before CoUninitialize.
    manager->Release();
  }
  if (owned) com.CoUninitialize();
  std::sort(out.begin(), out.end(),
            [](const WpdDevice& a, const WpdDevice& b) { return a.key < b.key; });
  return out;
}

}  // namespace brelm::win32
