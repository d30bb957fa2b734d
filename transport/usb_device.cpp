#include "usb_device.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <string>

namespace brelm::usb {
namespace {

constexpr uint8_t kStillImageClass = 6;
constexpr uint8_t kStillImageSubclass = 1;
constexpr uint8_t kStillImageProtocol = 1;

constexpr uint8_t kClassOut = uint8_t(LIBUSB_ENDPOINT_OUT) | uint8_t(LIBUSB_REQUEST_TYPE_CLASS) |
                              uint8_t(LIBUSB_RECIPIENT_INTERFACE);
constexpr uint8_t kClassIn = uint8_t(LIBUSB_ENDPOINT_IN) | uint8_t(LIBUSB_REQUEST_TYPE_CLASS) |
                             uint8_t(LIBUSB_RECIPIENT_INTERFACE);

unsigned TimeoutOf(Millis t) {
  auto ms = std::clamp<Millis::rep>(t.count(), 1, UINT_MAX);  // 0 would wait forever
  return unsigned(ms);
}

bool FindEndpoints(const libusb_interface_descriptor& alt, StillImageInterface* out) {
  StillImageInterface found;
  found.number = alt.bInterfaceNumber;
  found.altSetting = alt.bAlternateSetting;
  for (uint8_t i = 0; i < alt.bNumEndpoints; ++i) {
    const libusb_endpoint_descriptor& ep = alt.endpoint[i];
    uint8_t kind = ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK;
    bool in = (ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
    uint16_t packet = ep.wMaxPacketSize & 0x7FF;
    if (kind == LIBUSB_TRANSFER_TYPE_BULK && in && !found.bulkIn) {
      found.bulkIn = ep.bEndpointAddress;
      found.bulkInPacket = packet;
    } else if (kind == LIBUSB_TRANSFER_TYPE_BULK && !in && !found.bulkOut) {
      found.bulkOut = ep.bEndpointAddress;
      found.bulkOutPacket = packet;
    } else if (kind == LIBUSB_TRANSFER_TYPE_INTERRUPT && in && !found.interrupt) {
      found.interrupt = ep.bEndpointAddress;
      found.interruptPacket = packet;
    }
  }
  if (!found.bulkIn || !found.bulkOut || !found.interrupt) return false;
  *out = found;
  return true;
}

PipeStatus StatusOf(int rc) {
  switch (rc) {
    case LIBUSB_SUCCESS:
      return PipeStatus::kOk;
    case LIBUSB_ERROR_TIMEOUT:
      return PipeStatus::kTimeout;
    case LIBUSB_ERROR_PIPE:
      return PipeStatus::kStall;
    case LIBUSB_ERROR_NO_DEVICE:
      return PipeStatus::kGone;
    default:
      return PipeStatus::kError;
  }
}

class LibusbPipe final : public UsbPipe {
 public:
  LibusbPipe(std::shared_ptr<UsbContext> context, libusb_device_handle* handle,
             const StillImageInterface& interface, bool reattach)
      : context_(std::move(context)), handle_(handle), interface_(interface), reattach_(reattach) {}

  ~LibusbPipe() override {
    libusb_release_interface(handle_, interface_.number);
    if (reattach_) libusb_attach_kernel_driver(handle_, interface_.number);
    libusb_close(handle_);
  }

  PipeStatus BulkOut(const uint8_t* data, size_t size, size_t* done, Millis timeout) override {
    uint8_t empty = 0;
    uint8_t* buffer = size ? const_cast<uint8_t*>(data) : &empty;  // libusb never writes out-data
    return Transfer(interface_.bulkOut, buffer, size, done, timeout, false);
  }
  PipeStatus BulkIn(uint8_t* data, size_t capacity, size_t* done, Millis timeout) override {
    return Transfer(interface_.bulkIn, data, capacity, done, timeout, false);
  }
  PipeStatus InterruptIn(uint8_t* data, size_t capacity, size_t* done, Millis timeout) override {
    return Transfer(interface_.interrupt, data, capacity, done, timeout, true);
  }

  PipeStatus ControlOut(uint8_t request, const uint8_t* data, uint16_t size,
                        Millis timeout) override {
    if (gone_) return PipeStatus::kGone;
    uint8_t empty = 0;
    int rc = libusb_control_transfer(handle_, kClassOut, request, 0, interface_.number,
                                     size ? const_cast<uint8_t*>(data) : &empty, size,
                                     TimeoutOf(timeout));
    return Note(rc < 0 ? StatusOf(rc) : PipeStatus::kOk);
  }
  PipeStatus ControlIn(uint8_t request, uint8_t* data, uint16_t capacity, size_t* done,
                       Millis timeout) override {
    *done = 0;
    if (gone_) return PipeStatus::kGone;
    int rc = libusb_control_transfer(handle_, kClassIn, request, 0, interface_.number, data,
                                     capacity, TimeoutOf(timeout));
    if (rc < 0) return Note(StatusOf(rc));
    *done = std::min<size_t>(size_t(rc), capacity);
    return PipeStatus::kOk;
  }

  PipeStatus ClearHalt(Endpoint endpoint) override {
    if (gone_) return PipeStatus::kGone;
    return Note(StatusOf(libusb_clear_halt(handle_, AddressOf(endpoint))));
  }

  size_t PacketSize(Endpoint endpoint) const override {
    uint16_t size = endpoint == Endpoint::kBulkIn    ? interface_.bulkInPacket
                    : endpoint == Endpoint::kBulkOut ? interface_.bulkOutPacket
                                                     : interface_.interruptPacket;
    return size ? size : 64;
  }

 private:
  uint8_t AddressOf(Endpoint endpoint) const {
    return endpoint == Endpoint::kBulkIn    ? interface_.bulkIn
           : endpoint == Endpoint::kBulkOut ? interface_.bulkOut
                                            : interface_.interrupt;
  }

  PipeStatus Note(PipeStatus s) {
    if (s == PipeStatus::kGone) gone_ = true;
    return s;
  }

  PipeStatus Transfer(uint8_t endpoint, uint8_t* data, size_t size, size_t* done, Millis timeout,
                      bool interrupt) {
    *done = 0;
    if (gone_) return PipeStatus::kGone;
    if (size > size_t(INT_MAX)) return PipeStatus::kError;
    int moved = 0;
    int rc = interrupt ? libusb_interrupt_transfer(handle_, endpoint, data, int(size), &moved,
                                                   TimeoutOf(timeout))
                       : libusb_bulk_transfer(handle_, endpoint, data, int(size), &moved,
                                              TimeoutOf(timeout));
    *done = moved > 0 ? std::min<size_t>(size_t(moved), size) : 0;
    return Note(StatusOf(rc));
  }

  std::shared_ptr<UsbContext> context_;
  libusb_device_handle* handle_;
  StillImageInterface interface_;
  bool reattach_;
  std::atomic<bool> gone_{false};
};

}  // namespace

std::shared_ptr<UsbContext> UsbContext::Create() {
  libusb_context* context = nullptr;
  if (libusb_init(&context) != LIBUSB_SUCCESS || !context) return nullptr;
  return std::shared_ptr<UsbContext>(new UsbContext(context));
}

UsbContext::~UsbContext() { libusb_exit(context_); }

bool FindStillImageInterface(libusb_device* device, StillImageInterface* out) {
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS || !config) {
    return false;
  }
  bool found = false;
  for (uint8_t i = 0; i < config->bNumInterfaces && !found; ++i) {
    const libusb_interface& iface = config->interface[i];
    for (int a = 0; a < iface.num_altsetting && !found; ++a) {
      const libusb_interface_descriptor& alt = iface.altsetting[a];
      if (alt.bInterfaceClass == kStillImageClass &&
          alt.bInterfaceSubClass == kStillImageSubclass &&
          alt.bInterfaceProtocol == kStillImageProtocol) {
        found = FindEndpoints(alt, out);
      }
    }
  }
  libusb_free_config_descriptor(config);
  return found;
}

std::string DeviceLocation(libusb_device* device) {
  uint8_t ports[8] = {};
  int depth = libusb_get_port_numbers(device, ports, sizeof ports);
  std::string location = std::to_string(libusb_get_bus_number(device));
  if (depth <= 0) return location + "@" + std::to_string(libusb_get_device_address(device));
  for (int i = 0; i < depth; ++i) {
    location += (i == 0 ? ":" : ".") + std::to_string(ports[i]);
  }
  return location;
}

std::string ProductName(libusb_device* device) {
  libusb_device_descriptor descriptor;
  if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS || !descriptor.iProduct) {
    return {};
  }
  libusb_device_handle* handle = nullptr;
  if (libusb_open(device, &handle) != LIBUSB_SUCCESS) return {};
  unsigned char text[128] = {};
  int n = libusb_get_string_descriptor_ascii(handle, descriptor.iProduct, text, sizeof text - 1);
  libusb_close(handle);
  if (n <= 0) return {};
  std::string name(reinterpret_cast<char*>(text), size_t(n));
  // A device's string: keep it printable.
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

std::unique_ptr<UsbPipe> OpenPipe(std::shared_ptr<UsbContext> context, libusb_device* device,
                                  const StillImageInterface& interface) {
  libusb_device_handle* handle = nullptr;
  if (libusb_open(device, &handle) != LIBUSB_SUCCESS || !handle) return nullptr;
  bool detached = false;
  if (libusb_kernel_driver_active(handle, interface.number) == 1) {
    if (libusb_detach_kernel_driver(handle, interface.number) != LIBUSB_SUCCESS) {
      libusb_close(handle);
      return nullptr;
    }
    detached = true;
  }
  if (libusb_claim_interface(handle, interface.number) != LIBUSB_SUCCESS) {
    if (detached) libusb_attach_kernel_driver(handle, interface.number);
    libusb_close(handle);
    return nullptr;
  }
  if (interface.altSetting != 0 &&
      libusb_set_interface_alt_setting(handle, interface.number, interface.altSetting) !=
          LIBUSB_SUCCESS) {
    libusb_release_interface(handle, interface.number);
    if (detached) libusb_attach_kernel_driver(handle, interface.number);
    libusb_close(handle);
    return nullptr;
  }
  return std::make_unique<LibusbPipe>(std::move(context), handle, interface, detached);
}

}  // namespace brelm::usb
