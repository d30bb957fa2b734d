/*
 * Opens a WinUSB device, checks that its interface is a still-image one and wraps its three pipes
 * in a UsbPipe. OpenWinUsbPipe makes the file and WinUSB handles, FindPipes fills in the
 * endpoints, and WinUsbPipe then owns both handles until it is destroyed. Bulk and interrupt
 * transfers first set the pipe's time-out, then block until the transfer ends. A failed call is
 * turned into a PipeStatus from the thread's last error.
 */
#include "winusb_pipe.h"

#include <algorithm>
#include <climits>
#include <mutex>

namespace brelm::win32 {

using usb::Endpoint;
using usb::Millis;
using usb::PipeStatus;

namespace {

constexpr UCHAR kStillImageClass = 6;
constexpr UCHAR kStillImageSubclass = 1;
constexpr UCHAR kStillImageProtocol = 1;
// Class requests to the interface: host to device, device to host.
constexpr UCHAR kClassOut = 0x21;
constexpr UCHAR kClassIn = 0xA1;
constexpr DWORD kErrorNoSuchDevice = 433;  // not in every SDK's winerror.h

ULONG TimeoutOf(Millis t) {
  // A zero or negative wait becomes 1: -5 gives 1, while 2000 stays 2000.
  return ULONG(std::clamp<Millis::rep>(t.count(), 1, LONG_MAX));  // 0 would wait forever
}

// WinUSB lengths are 32 bits: a larger buffer is moved only in part, and the caller sees how much
// from done.
ULONG Length(size_t n) { return ULONG(std::min<size_t>(n, ULONG_MAX)); }

// Zero means not found: endpoint address 0 is the control pipe, so no bulk or interrupt pipe can
// have it.
struct Pipes {
  UCHAR interfaceNumber = 0;
  UCHAR bulkIn = 0, bulkOut = 0, interrupt = 0;
  size_t bulkInPacket = 0, bulkOutPacket = 0, interruptPacket = 0;
};

// Takes the first pipe of each kind in alternate setting 0 and ignores further ones. True only
// when all three are there.
bool FindPipes(const WinUsbApi& api, WINUSB_INTERFACE_HANDLE h, Pipes* out) {
  USB_INTERFACE_DESCRIPTOR d{};
  if (!api.WinUsb_QueryInterfaceSettings(h, 0, &d)) return false;
  if (d.bInterfaceClass != kStillImageClass || d.bInterfaceSubClass != kStillImageSubclass ||
      d.bInterfaceProtocol != kStillImageProtocol) {
    return false;
  }
  out->interfaceNumber = d.bInterfaceNumber;
  for (UCHAR i = 0; i < d.bNumEndpoints; ++i) {
    WINUSB_PIPE_INFORMATION p{};
    if (!api.WinUsb_QueryPipe(h, 0, i, &p)) return false;
    // Bit 7 of an endpoint address gives the direction, set for device to host: 0x81 is in, 0x02
    // is out.
    bool in = (p.PipeId & 0x80) != 0;
    // The low 11 bits are the packet size; the bits above count extra transactions. 0x0200 gives
    // 512, 0x1400 gives 1024.
    size_t packet = p.MaximumPacketSize & 0x7FF;
    if (p.PipeType == UsbdPipeTypeBulk && in && !out->bulkIn) {
      out->bulkIn = p.PipeId, out->bulkInPacket = packet;
    } else if (p.PipeType == UsbdPipeTypeBulk && !in && !out->bulkOut) {
      out->bulkOut = p.PipeId, out->bulkOutPacket = packet;
    } else if (p.PipeType == UsbdPipeTypeInterrupt && in && !out->interrupt) {
      out->interrupt = p.PipeId, out->interruptPacket = packet;
    }
  }
  return out->bulkIn && out->bulkOut && out->interrupt;
}

// Owns the file and the WinUSB handle; the api table is only referenced and has to outlive the
// pipe.
class WinUsbPipe final : public usb::UsbPipe {
 public:
  WinUsbPipe(const WinUsbApi& api, HANDLE file, WINUSB_INTERFACE_HANDLE handle, const Pipes& pipes)
      : api_(api), file_(file), handle_(handle), pipes_(pipes) {}
  ~WinUsbPipe() override {
    // The WinUSB handle was made from the file handle, so it goes first.
    api_.WinUsb_Free(handle_);
    api_.CloseHandle(file_);
  }

  PipeStatus BulkOut(const uint8_t* data, size_t size, size_t* done, Millis timeout) override {
    *done = 0;
    if (!SetTimeout(pipes_.bulkOut, timeout)) return Failure();
    ULONG moved = 0;
    // WinUSB takes a non-const buffer but only reads it on the way out; a
    // zero-length write sends a zero-length packet.
    static UCHAR empty = 0;
    PUCHAR buffer = size ? const_cast<PUCHAR>(data) : &empty;
    BOOL ok = api_.WinUsb_WritePipe(handle_, pipes_.bulkOut, buffer, Length(size), &moved, nullptr);
    *done = moved;
    return ok ? PipeStatus::kOk : Failure();
  }

  PipeStatus BulkIn(uint8_t* data, size_t capacity, size_t* done, Millis timeout) override {
    return Read(pipes_.bulkIn, data, capacity, done, timeout);
  }

  PipeStatus InterruptIn(uint8_t* data, size_t capacity, size_t* done, Millis timeout) override {
    return Read(pipes_.interrupt, data, capacity, done, timeout);
  }

  PipeStatus ControlOut(uint8_t request, const uint8_t* data, uint16_t size,
                        Millis timeout) override {
    ULONG moved = 0;
    return Control(kClassOut, request, const_cast<uint8_t*>(data), size, &moved, timeout);
  }

  PipeStatus ControlIn(uint8_t request, uint8_t* data, uint16_t capacity, size_t* done,
                       Millis timeout) override {
    ULONG moved = 0;
    PipeStatus s = Control(kClassIn, request, data, capacity, &moved, timeout);
    *done = std::min<size_t>(moved, capacity);
    return s;
  }

  // Resets the host's side and sends the device CLEAR_FEATURE(ENDPOINT_HALT).
  PipeStatus ClearHalt(Endpoint endpoint) override {
    return api_.WinUsb_ResetPipe(handle_, PipeOf(endpoint)) ? PipeStatus::kOk : Failure();
  }

  size_t PacketSize(Endpoint endpoint) const override {
    size_t p = endpoint == Endpoint::kBulkIn    ? pipes_.bulkInPacket
               : endpoint == Endpoint::kBulkOut ? pipes_.bulkOutPacket
                                                : pipes_.interruptPacket;
    // A pipe that reported 0 is given as 64, so the result is never 0.
    return p ? p : 64;
  }

 private:
  UCHAR PipeOf(Endpoint e) const {
    return e == Endpoint::kBulkIn ? pipes_.bulkIn
           : e == Endpoint::kBulkOut ? pipes_.bulkOut
                                     : pipes_.interrupt;
  }

  PipeStatus Failure() const { return StatusOfError(api_.GetLastError()); }

  // The time-out is a policy of the pipe; set only when it changes.
  bool SetTimeout(UCHAR pipe, Millis timeout) {
    ULONG ms = TimeoutOf(timeout);
    // Guards the cached values, since different pipes may be used from different threads. It is
    // released before the transfer, so a waiting interrupt read does not hold up a bulk one.
    std::lock_guard<std::mutex> lock(policyMutex_);
    ULONG& current = pipe == pipes_.bulkIn ? bulkInTimeout_
                     : pipe == pipes_.bulkOut ? bulkOutTimeout_
                                              : interruptTimeout_;
    // The cached values start at 0, which TimeoutOf never returns, so the first transfer on a pipe
    // always sets the policy.
    if (current == ms) return true;
    if (!api_.WinUsb_SetPipePolicy(handle_, pipe, PIPE_TRANSFER_TIMEOUT, sizeof ms, &ms)) {
      // The cached value stays as it was, so the next transfer tries again.
      return false;
    }
    current = ms;
    return true;
  }

  PipeStatus Read(UCHAR pipe, uint8_t* data, size_t capacity, size_t* done, Millis timeout) {
    *done = 0;
    if (!SetTimeout(pipe, timeout)) return Failure();
    ULONG moved = 0;
    BOOL ok = api_.WinUsb_ReadPipe(handle_, pipe, data, Length(capacity), &moved, nullptr);
    *done = std::min<size_t>(moved, capacity);
    return ok ? PipeStatus::kOk : Failure();
  }

  PipeStatus Control(UCHAR type, uint8_t request, uint8_t* data, uint16_t size, ULONG* moved,
                     Millis) {
    WINUSB_SETUP_PACKET setup{};
    setup.RequestType = type;
    setup.Request = request;
    setup.Value = 0;
    // A class request to an interface names it in the index field.
    setup.Index = pipes_.interfaceNumber;
    setup.Length = size;
    // The control pipe keeps WinUSB's own time-out (5 s) for class requests.
    BOOL ok = api_.WinUsb_ControlTransfer(handle_, setup, size ? data : nullptr, size, moved,
                                          nullptr);
    return ok ? PipeStatus::kOk : Failure();
  }

  const WinUsbApi& api_;
  HANDLE file_;
  WINUSB_INTERFACE_HANDLE handle_;
  Pipes pipes_;
  std::mutex policyMutex_;
  ULONG bulkInTimeout_ = 0, bulkOutTimeout_ = 0, interruptTimeout_ = 0;
};

}  // namespace

PipeStatus StatusOfError(DWORD error) {
  switch (error) {
    // WinUSB's error for a transfer that outlasted PIPE_TRANSFER_TIMEOUT.
    case ERROR_SEM_TIMEOUT:
    case ERROR_TIMEOUT:
    case ERROR_OPERATION_ABORTED:  // a transfer cut off by its time-out
      return PipeStatus::kTimeout;
    case ERROR_GEN_FAILURE:  // what a halted endpoint reports
      return PipeStatus::kStall;
    case ERROR_DEVICE_NOT_CONNECTED:
    case kErrorNoSuchDevice:
    case ERROR_BAD_COMMAND:  // the handle of a device that has been removed
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_HANDLE:
      return PipeStatus::kGone;
    default:
      return PipeStatus::kError;
  }
}

std::unique_ptr<usb::UsbPipe> OpenWinUsbPipe(const WinUsbApi& api, const std::wstring& path) {
  // WinUsb_Initialize needs a handle opened for overlapped use; the transfers still block, as they
  // pass no OVERLAPPED.
  HANDLE file = api.CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  WINUSB_INTERFACE_HANDLE handle = nullptr;
  if (!api.WinUsb_Initialize(file, &handle)) {
    // Until the WinUsbPipe exists, each failing way out releases by hand what was opened so far.
    api.CloseHandle(file);
    return nullptr;
  }
  Pipes pipes;
  if (!FindPipes(api, handle, &pipes)) {
    api.WinUsb_Free(handle);
    api.CloseHandle(file);
    return nullptr;
  }
  return std::make_unique<WinUsbPipe>(api, file, handle, pipes);
}

}  // namespace brelm::win32
