#include "usb_device.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>

#include "host/files.h"
#include "ptpclass/records.h"

namespace brelm::usb {
namespace {

constexpr uint8_t kStillImageClass = 6;
constexpr uint8_t kStillImageSubclass = 1;
constexpr uint8_t kStillImageProtocol = 1;
constexpr size_t kNameLimit = sizeof(ptpclass::CameraModelEntry::name) - 1;  // less the terminator

constexpr uint8_t kClassOut = uint8_t(LIBUSB_ENDPOINT_OUT) | uint8_t(LIBUSB_REQUEST_TYPE_CLASS) |
                              uint8_t(LIBUSB_RECIPIENT_INTERFACE);
constexpr uint8_t kClassIn = uint8_t(LIBUSB_ENDPOINT_IN) | uint8_t(LIBUSB_REQUEST_TYPE_CLASS) |
                             uint8_t(LIBUSB_RECIPIENT_INTERFACE);

// The interface with its three endpoints.
struct StillImageInterface {
  uint8_t number = 0;
  uint8_t altSetting = 0;
  uint8_t bulkIn = 0;
  uint8_t bulkOut = 0;
  uint8_t interrupt = 0;
  uint16_t bulkInPacket = 0;
  uint16_t bulkOutPacket = 0;
  uint16_t interruptPacket = 0;
};

// A device opened from its node, with the libusb context that wraps it;
// closes all three in order.
class Device {
 public:
  Device() = default;
  Device(Device&& other) noexcept { *this = std::move(other); }
  Device& operator=(Device&& other) noexcept {
    std::swap(context, other.context);
    std::swap(handle, other.handle);
    std::swap(fd, other.fd);
    return *this;
  }
  ~Device() {
    if (handle) libusb_close(handle);
    if (context) libusb_exit(context);
  }

  libusb_context* context = nullptr;
  libusb_device_handle* handle = nullptr;
  host::File fd;  // closed after libusb lets go of it
};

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
  LibusbPipe(Device device, const StillImageInterface& interface, bool reattach)
      : device_(std::move(device)),
        handle_(device_.handle),
        interface_(interface),
        reattach_(reattach) {}

  ~LibusbPipe() override {
    libusb_release_interface(handle_, interface_.number);
    if (reattach_) libusb_attach_kernel_driver(handle_, interface_.number);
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

  Device device_;
  libusb_device_handle* handle_;
  StillImageInterface interface_;
  bool reattach_;
  std::atomic<bool> gone_{false};
};

// The first still-image interface of the device's active configuration.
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

namespace fs = std::filesystem;

std::string ReadAttribute(const fs::path& dir, const char* name) {
  std::ifstream in(dir / name);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  if (line.size() > 256) line.resize(256);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

bool ParseNumber(const std::string& text, int base, unsigned long max, unsigned long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, base);
  if (*end || v > max) return false;
  *out = v;
  return true;
}

bool HasClass(const fs::path& interface) {
  unsigned long c = 0, s = 0, p = 0;
  return ParseNumber(ReadAttribute(interface, "bInterfaceClass"), 16, 0xFF, &c) &&
         ParseNumber(ReadAttribute(interface, "bInterfaceSubClass"), 16, 0xFF, &s) &&
         ParseNumber(ReadAttribute(interface, "bInterfaceProtocol"), 16, 0xFF, &p) &&
         c == kStillImageClass && s == kStillImageSubclass && p == kStillImageProtocol;
}

// "BUS-PORT.PORT...": a device; root hubs ("usbN") and interfaces
// ("BUS-PORT:CONFIG.INTERFACE") have other names.
bool IsDeviceName(const std::string& name, std::string* ports) {
  size_t dash = name.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool digit = c >= '0' && c <= '9';
    if (!(digit || (i > dash && c == '.') || i == dash)) return false;
  }
  *ports = name.substr(dash + 1);
  return true;
}

// A device's string, for the camera's name: printable, and cut whole
// characters short of the name field.
std::string Printable(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  if (text.size() > kNameLimit) {
    size_t cut = kNameLimit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::vector<StillImageDevice> ListStillImageDevices(const std::string& root) {
  std::set<std::string> names;  // devices with a still-image interface
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    size_t colon = name.find(':');
    if (colon != std::string::npos && HasClass(it->path())) names.insert(name.substr(0, colon));
  }
  std::vector<StillImageDevice> devices;
  for (const std::string& name : names) {
    std::string ports;
    unsigned long bus = 0, address = 0, vendor = 0, product = 0;
    fs::path dir = fs::path(root) / name;
    if (!IsDeviceName(name, &ports) || !ParseNumber(ReadAttribute(dir, "busnum"), 10, 255, &bus) ||
        !ParseNumber(ReadAttribute(dir, "devnum"), 10, 255, &address)) {
      continue;
    }
    ParseNumber(ReadAttribute(dir, "idVendor"), 16, 0xFFFF, &vendor);
    ParseNumber(ReadAttribute(dir, "idProduct"), 16, 0xFFFF, &product);
    StillImageDevice d;
    d.location = std::to_string(bus) + ":" + ports;
    char node[40];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03lu/%03lu", bus, address);
    d.node = node;
    d.product = Printable(ReadAttribute(dir, "product"));
    d.vendorId = uint16_t(vendor);
    d.productId = uint16_t(product);
    devices.push_back(std::move(d));
  }
  std::sort(
      devices.begin(), devices.end(),
      [](const StillImageDevice& a, const StillImageDevice& b) { return a.location < b.location; });
  return devices;
}

std::unique_ptr<UsbPipe> OpenPipe(const std::string& node) {
  Device device;
  device.fd = host::OpenFile(node, host::OpenMode::kReadWrite);
  if (!device.fd.valid()) return nullptr;
  if (libusb_init(&device.context) != LIBUSB_SUCCESS) {
    device.context = nullptr;
    return nullptr;
  }
  if (libusb_wrap_sys_device(device.context, device.fd.native(), &device.handle) !=
          LIBUSB_SUCCESS ||
      !device.handle) {
    device.handle = nullptr;
    return nullptr;
  }
  StillImageInterface interface;
  if (!FindStillImageInterface(libusb_get_device(device.handle), &interface)) return nullptr;
  libusb_device_handle* handle = device.handle;
  bool detached = false;
  if (libusb_kernel_driver_active(handle, interface.number) == 1) {
    if (libusb_detach_kernel_driver(handle, interface.number) != LIBUSB_SUCCESS) return nullptr;
    detached = true;
  }
  bool claimed = libusb_claim_interface(handle, interface.number) == LIBUSB_SUCCESS;
  if (claimed && interface.altSetting != 0 &&
      libusb_set_interface_alt_setting(handle, interface.number, interface.altSetting) !=
          LIBUSB_SUCCESS) {
    libusb_release_interface(handle, interface.number);
    claimed = false;
  }
  if (!claimed) {
    if (detached) libusb_attach_kernel_driver(handle, interface.number);
    return nullptr;
  }
  return std::make_unique<LibusbPipe>(std::move(device), interface, detached);
}

}  // namespace brelm::usb
