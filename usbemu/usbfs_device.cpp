/*
 * Answers the usbfs ioctls of one emulated device node by driving a UsbCameraDevice in place of
 * hardware. Submit checks a URB, puts it in flying_ and tries it at once; Reap tries the waiting
 * ones again and returns the first that is done, and Discard ends one early. Progress moves the
 * data, through the camera's pipe calls or through Control. Handle holds mutex_ for the whole
 * request, and the private methods it calls rely on that. No thread works between requests, so a
 * waiting URB advances only when the client reaps.
 */
#include "usbfs_device.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <umockdev.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>

namespace usbemu {
namespace {

constexpr size_t kSetupSize = 8;
// Two of these bind the code below: Progress honours the zero-packet flag, and Handle must serve
// reap requests before it tests gone_, so that URBs can be collected after a disconnect.
constexpr uint32_t kCapabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                   USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                   // One URB per transfer, however large.
                                   USBDEVFS_CAP_BULK_SCATTER_GATHER |
                                   USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_CONNINFO_EX;
constexpr unsigned long kConnInfoExNumber = 32;

std::string Hex(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", v);
  return text;
}

uint16_t U16At(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A string descriptor: UTF-16LE of ASCII text behind its length and type.
std::vector<uint8_t> StringDescriptor(const std::string& text) {
  // The length byte holds at most 255, and 2 + 2 * 126 = 254 is the largest size that fits. The
  // text AB becomes 6, the type, then A, 0, B, 0.
  size_t chars = std::min<size_t>(text.size(), 126);
  std::vector<uint8_t> d{uint8_t(2 + 2 * chars), USB_DT_STRING};
  for (size_t i = 0; i < chars; ++i) {
    d.push_back(uint8_t(text[i]));
    d.push_back(0);
  }
  return d;
}

std::optional<Endpoint> EndpointOf(unsigned address) {
  switch (address) {
    case kBulkInAddress:
      return Endpoint::kBulkIn;
    case kBulkOutAddress:
      return Endpoint::kBulkOut;
    case kInterruptAddress:
      return Endpoint::kInterrupt;
    default:
      return std::nullopt;
  }
}

usbdevfs_urb* HeaderOf(UMockdevIoctlData* d) { return reinterpret_cast<usbdevfs_urb*>(d->data); }

}  // namespace

UsbfsDevice::UsbfsDevice(std::unique_ptr<UsbCameraDevice> camera, DeviceIdentity identity,
                         Log log, std::function<void()> vanished)
    : camera_(std::move(camera)),
      identity_(std::move(identity)),
      log_(std::move(log)),
      vanished_(std::move(vanished)) {}

UsbfsDevice::~UsbfsDevice() {
  for (Urb& urb : flying_) Release(urb);
}

// Clears the pointers, so a second call on the same Urb does nothing. A copied Urb shares the
// references without counting them, so just one of the copies may be released.
void UsbfsDevice::Release(Urb& urb) {
  if (urb.buffer) g_object_unref(urb.buffer);
  if (urb.header) g_object_unref(urb.header);
  urb.buffer = urb.header = nullptr;
}

void UsbfsDevice::Unplug() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the flag is set here; URBs in flight take their ENODEV status when the client next reaps.
  gone_ = true;
}

bool UsbfsDevice::gone() {
  std::lock_guard<std::mutex> lock(mutex_);
  return gone_;
}

// Turns a pipe status into zero or a negative errno. The first kGone also marks the node as gone
// and runs vanished_ with mutex_ held, so that callback must not call Handle, Unplug or gone on
// this device. If Unplug came first, vanished_ does not run.
int UsbfsDevice::StatusOf(PipeStatus s) {
  switch (s) {
    case PipeStatus::kOk:
      return 0;
    case PipeStatus::kStall:
      return -EPIPE;
    case PipeStatus::kTimeout:
      return -ETIMEDOUT;
    case PipeStatus::kGone:
      if (!gone_) {
        gone_ = true;
        log_("unplugged mid-transfer");
        if (vanished_) vanished_();
      }
      return -ENODEV;
    case PipeStatus::kError:
      break;
  }
  return -EOVERFLOW;
}

bool UsbfsDevice::Handle(UMockdevIoctlClient* client) {
  std::lock_guard<std::mutex> lock(mutex_);
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  auto reply = [client](long result, int error) {
    umockdev_ioctl_client_complete(client, result, error);
    return true;
  };
  auto resolve = [arg](size_t size) { return umockdev_ioctl_data_resolve(arg, 0, size, nullptr); };

  if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) {
    Reap(client, arg);
    return true;
  }
  if (gone_) return reply(-1, ENODEV);
  // The size of the caller's structure is part of this request's value, so the request is matched
  // by type and number alone. The answer is cut to the smaller of the caller's size and ours.
  if (_IOC_TYPE(request) == 'U' && _IOC_NR(request) == kConnInfoExNumber) {
    usbdevfs_conninfo_ex info{};
    info.size = sizeof info;
    info.busnum = identity_.bus;
    info.devnum = identity_.address;
    info.speed = USB_SPEED_HIGH;
    info.num_ports = uint8_t(std::min<size_t>(identity_.ports.size(), sizeof info.ports));
    std::copy_n(identity_.ports.begin(), info.num_ports, info.ports);
    size_t size = std::min<size_t>(_IOC_SIZE(request), sizeof info);
    UMockdevIoctlData* d = resolve(size);
    if (!d) return reply(-1, EFAULT);
    std::memcpy(d->data, &info, size);
    reply(0, 0);
    g_object_unref(d);
    return true;
  }
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      UMockdevIoctlData* d = resolve(sizeof(uint32_t));
      if (!d) return reply(-1, EFAULT);
      std::memcpy(d->data, &kCapabilities, sizeof kCapabilities);
      reply(0, 0);
      g_object_unref(d);
      return true;
    }
    case USBDEVFS_CONNECTINFO: {
      UMockdevIoctlData* d = resolve(sizeof(usbdevfs_connectinfo));
      if (!d) return reply(-1, EFAULT);
      usbdevfs_connectinfo info{identity_.address, 0};
      std::memcpy(d->data, &info, sizeof info);
      reply(0, 0);
      g_object_unref(d);
      return true;
    }
    case USBDEVFS_GET_SPEED:
      return reply(USB_SPEED_HIGH, 0);
    case USBDEVFS_GETDRIVER:
      return reply(-1, ENODATA);  // no kernel driver is bound to it
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
      UMockdevIoctlData* d = resolve(sizeof(unsigned));
      unsigned number = d ? *reinterpret_cast<unsigned*>(d->data) : 0;
      if (d) g_object_unref(d);
      log_(std::string(request == USBDEVFS_CLAIMINTERFACE ? "claim" : "release") +
           " interface " + std::to_string(number));
      return reply(number == 0 ? 0 : -1, number == 0 ? 0 : ENOENT);
    }
    case USBDEVFS_CLEAR_HALT: {
      UMockdevIoctlData* d = resolve(sizeof(unsigned));
      if (!d) return reply(-1, EFAULT);
      unsigned address = *reinterpret_cast<unsigned*>(d->data);
      g_object_unref(d);
      std::optional<Endpoint> endpoint = EndpointOf(address);
      if (!endpoint) return reply(-1, EINVAL);
      log_("clear halt " + Hex(address));
      int status = StatusOf(camera_->ClearHalt(*endpoint));
      // StatusOf gives negative values and the ioctl reply wants positive ones: -ENODEV is
      // answered as -1 with errno ENODEV.
      return reply(status ? -1 : 0, -status);
    }
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_RESETEP:
    case USBDEVFS_DISCSIGNAL:
    case USBDEVFS_DROP_PRIVILEGES:
    case USBDEVFS_FORBID_SUSPEND:
    case USBDEVFS_ALLOW_SUSPEND:
      return reply(0, 0);
    // A port reset is only logged. The camera keeps its session and queued data, unlike after the
    // class request for a device reset.
    case USBDEVFS_RESET:
      log_("port reset");
      return reply(0, 0);
    case USBDEVFS_SUBMITURB:
      Submit(client, arg);
      return true;
    case USBDEVFS_DISCARDURB:
      Discard(client, arg);
      return true;
    // Unknown requests are answered with ENOTTY and still return true, as every path through
    // Handle does.
    default:
      return reply(-1, ENOTTY);
  }
}

void UsbfsDevice::Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  Urb urb;
  urb.header = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
  if (!urb.header) {
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  usbdevfs_urb* h = HeaderOf(urb.header);
  // buffer_length is signed and is cast to size_t below, so a negative value has to be refused
  // first. Control URBs must also hold the 8 setup bytes, which Control reads without a check.
  bool valid = h->buffer_length >= 0 && (h->type == USBDEVFS_URB_TYPE_CONTROL ||
                                         ((h->type == USBDEVFS_URB_TYPE_BULK ||
                                           h->type == USBDEVFS_URB_TYPE_INTERRUPT) &&
                                          EndpointOf(h->endpoint)));
  if (valid && h->buffer_length > 0) {
    urb.buffer = umockdev_ioctl_data_resolve(urb.header, offsetof(usbdevfs_urb, buffer),
                                             size_t(h->buffer_length), nullptr);
    valid = urb.buffer != nullptr;
  }
  if (!valid || (h->type == USBDEVFS_URB_TYPE_CONTROL && h->buffer_length < int(kSetupSize))) {
    Release(urb);
    umockdev_ioctl_client_complete(client, -1, EINVAL);
    return;
  }
  // The copy in the list now owns the references, so the local one must not be released. The ioctl
  // succeeds even when the transfer fails; the failure shows in the URB's status when it is
  // reaped.
  flying_.push_back(urb);
  Progress(flying_.back());
  umockdev_ioctl_client_complete(client, 0, 0);
}

bool UsbfsDevice::Progress(Urb& urb) {
  if (urb.done) return true;
  usbdevfs_urb* h = HeaderOf(urb.header);
  if (gone_) {
    urb.status = -ENODEV;
    urb.done = true;
    return true;
  }
  if (h->type == USBDEVFS_URB_TYPE_CONTROL) {
    Control(urb);
    urb.done = true;
    return true;
  }
  uint8_t* data = urb.buffer ? urb.buffer->data : nullptr;
  size_t length = size_t(h->buffer_length);
  size_t moved = 0;
  if (h->endpoint == kBulkOutAddress) {
    PipeStatus s = camera_->BulkOut(data, length, &moved);
    // The host asked for its phase to be ended on a packet boundary.
    if (s == PipeStatus::kOk && (h->flags & USBDEVFS_URB_ZERO_PACKET) && length &&
        length % camera_->PacketSize(Endpoint::kBulkOut) == 0) {
      // With 64-byte packets a 512-byte URB gets an empty packet after it, while 500 bytes already
      // end with a short one. A URB of length zero is itself the empty packet, so it gets no
      // second one.
      size_t none = 0;
      s = camera_->BulkOut(nullptr, 0, &none);
    }
    urb.filled = moved;
    urb.status = StatusOf(s);
    urb.done = true;
    return true;
  }
  // Reads resume at filled, so a URB can gather its data over several attempts. The interrupt
  // timeout is zero because mutex_ is held, and waiting here would hold up all other requests.
  PipeStatus s = h->endpoint == kInterruptAddress
                     ? camera_->InterruptIn(data + urb.filled, length - urb.filled, &moved, Millis(0))
                     : camera_->BulkIn(data + urb.filled, length - urb.filled, &moved);
  urb.filled += moved;
  if (s == PipeStatus::kTimeout) return false;  // the device has nothing yet: the URB waits
  urb.status = StatusOf(s);
  urb.done = true;
  return true;
}

void UsbfsDevice::Control(Urb& urb) {
  const uint8_t* setup = urb.buffer->data;
  uint8_t* data = urb.buffer->data + kSetupSize;
  const uint8_t requestType = setup[0];
  const uint8_t request = setup[1];
  const uint16_t value = U16At(setup + 2);
  // The length the host asks for is cut to the room behind the setup bytes, which keeps the copy
  // in send inside the buffer.
  const uint16_t length = uint16_t(std::min<size_t>(
      U16At(setup + 6), size_t(HeaderOf(urb.header)->buffer_length) - kSetupSize));
  const bool in = requestType & USB_DIR_IN;
  // A request that no branch below takes stays stalled, and its URB ends with -EPIPE.
  PipeStatus s = PipeStatus::kStall;
  size_t moved = 0;
  auto send = [&](const std::vector<uint8_t>& bytes) {
    // A host that asks for the first 9 bytes of a longer descriptor gets just those, and one that
    // asks for more than there is gets a short answer.
    moved = std::min<size_t>(bytes.size(), length);
    std::memcpy(data, bytes.data(), moved);
    s = PipeStatus::kOk;
  };
  switch (requestType & USB_TYPE_MASK) {
    case USB_TYPE_STANDARD:
      if (in && request == USB_REQ_GET_DESCRIPTOR) {
        uint8_t type = uint8_t(value >> 8), index = uint8_t(value);
        if (type == USB_DT_DEVICE) send(identity_.deviceDescriptor);
        if (type == USB_DT_CONFIG && index == 0) send(identity_.configDescriptor);
        if (type == USB_DT_STRING && index == 0) send({4, USB_DT_STRING, 0x09, 0x04});
        // String indexes start at 1: value 0x0302 is type 3, index 2, and picks strings[1].
        if (type == USB_DT_STRING && index > 0 && index <= identity_.strings.size()) {
          send(StringDescriptor(identity_.strings[index - 1]));
        }
      } else if (in && request == USB_REQ_GET_STATUS) {
        send({0, 0});
      } else if (!in && request == USB_REQ_CLEAR_FEATURE &&
                 (requestType & USB_RECIP_MASK) == USB_RECIP_ENDPOINT) {
        std::optional<Endpoint> endpoint = EndpointOf(U16At(setup + 4));
        if (endpoint) {
          log_("clear halt " + Hex(U16At(setup + 4)));
          s = camera_->ClearHalt(*endpoint);
        }
      } else if (!in && (request == USB_REQ_SET_CONFIGURATION ||
                         request == USB_REQ_SET_INTERFACE)) {
        s = PipeStatus::kOk;
      }
      break;
    case USB_TYPE_CLASS: {
      static const char* const kNames[] = {"cancel", "get extended event data", "device reset",
                                           "get device status"};
      const char* name = request >= 0x64 && request <= 0x67 ? kNames[request - 0x64] : "unknown";
      if (in) {
        s = camera_->ControlIn(request, data, length, &moved);
      } else {
        s = camera_->ControlOut(request, data, length);
      }
      std::string line = std::string("class request ") + Hex(request) + " " + name;
      if (request == 0x64 && length >= 6) line += " transaction " + std::to_string(data[2] | data[3] << 8 | data[4] << 16 | uint32_t(data[5]) << 24);
      log_(line + (s == PipeStatus::kOk ? "" : " (stalled)"));
      break;
    }
    default:
      break;
  }
  urb.filled = moved;
  urb.status = StatusOf(s);
}

void UsbfsDevice::Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  auto ready = flying_.end();
  // Submission order lets an older read take the device's data before a newer one. A URB that is
  // still waiting is passed over, so an idle interrupt read does not hold back a finished bulk
  // transfer.
  for (auto it = flying_.begin(); it != flying_.end(); ++it) {
    if (Progress(*it)) {
      ready = it;
      break;
    }
  }
  if (ready == flying_.end()) {
    // Once the device is gone Progress finishes every URB, so ENODEV comes only after the last one
    // has been collected. Otherwise the answer is EAGAIN, for both forms of the reap request.
    umockdev_ioctl_client_complete(client, -1, gone_ && flying_.empty() ? ENODEV : EAGAIN);
    return;
  }
  // Copied before erase destroys the list entry; from here this copy owns the references.
  Urb urb = *ready;
  flying_.erase(ready);
  usbdevfs_urb* h = HeaderOf(urb.header);
  h->status = urb.status;
  h->actual_length = int(urb.filled);
  if (h->endpoint == kInterruptAddress && urb.filled) {
    log_("interrupt in " + std::to_string(urb.filled) + " bytes");
  }
  UMockdevIoctlData* pointer = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
  if (!pointer) {
    Release(urb);
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  // The client gets back the address of its own URB, which tells it which transfer has ended.
  umockdev_ioctl_data_set_ptr(pointer, 0, urb.header);
  umockdev_ioctl_client_complete(client, 0, 0);
  g_object_unref(pointer);
  Release(urb);
}

// Finds the URB by the address it has in the client. It stays in the list with -ENOENT until it is
// reaped, along with any bytes it had received. One that is already done gives EINVAL and keeps
// its real result.
void UsbfsDevice::Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  gulong address = 0;
  std::memcpy(&address, arg->data, std::min<size_t>(sizeof address, size_t(arg->data_len)));
  for (Urb& urb : flying_) {
    if (urb.header->client_addr == address && !urb.done) {
      urb.status = -ENOENT;
      urb.done = true;
      umockdev_ioctl_client_complete(client, 0, 0);
      return;
    }
  }
  umockdev_ioctl_client_complete(client, -1, EINVAL);
}

}  // namespace usbemu
