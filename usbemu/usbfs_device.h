// One emulated device node: the usbfs requests a client makes of it (URBs on
// the control, bulk and interrupt endpoints, claim and release, clear halt,
// discard) answered by the device side of a USB camera.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "usb_camera_device.h"

typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace usbemu {

// What the device tells about itself on the control pipe.
struct DeviceIdentity {
  std::vector<uint8_t> deviceDescriptor;
  std::vector<uint8_t> configDescriptor;
  std::vector<std::string> strings;  // string descriptors 1, 2, 3...
  uint32_t bus = 1;
  uint32_t address = 2;
  std::vector<uint8_t> ports;  // from the root hub
};

// bulk-in, bulk-out and interrupt-in endpoint addresses.
inline constexpr uint8_t kBulkInAddress = 0x81;
inline constexpr uint8_t kBulkOutAddress = 0x02;
inline constexpr uint8_t kInterruptAddress = 0x83;

class UsbfsDevice {
 public:
  using Log = std::function<void(const std::string&)>;
  // vanished runs, on the handler's thread, when the camera unplugs itself
  // part way through a transfer.
  UsbfsDevice(std::unique_ptr<UsbCameraDevice> camera, DeviceIdentity identity, Log log,
              std::function<void()> vanished);
  ~UsbfsDevice();

  // Answers one ioctl; false for a request it does not know.
  bool Handle(UMockdevIoctlClient* client);
  // Unplugged: flying URBs end with ENODEV, every later request fails so.
  void Unplug();
  bool gone();
  UsbCameraDevice& camera() { return *camera_; }

 private:
  struct Urb {
    UMockdevIoctlData* header = nullptr;  // struct usbdevfs_urb, owned
    UMockdevIoctlData* buffer = nullptr;  // its data, owned
    size_t filled = 0;
    int status = 0;
    bool done = false;
  };
  void Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  void Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  void Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  // Moves what the device has for a URB waiting on it; true once it is done.
  bool Progress(Urb& urb);
  void Control(Urb& urb);
  int StatusOf(PipeStatus s);
  void Release(Urb& urb);

  std::unique_ptr<UsbCameraDevice> camera_;
  DeviceIdentity identity_;
  Log log_;
  std::function<void()> vanished_;
  std::mutex mutex_;
  std::list<Urb> flying_;  // in submission order
  bool gone_ = false;
};

}  // namespace usbemu
