// The pipes of one still-image interface: bulk out, bulk in, interrupt in
// and the class requests on the control pipe. The USB link speaks only to
// this, so it runs over libusb or over an in-memory device alike.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace brelm::usb {

enum class PipeStatus {
  kOk,
  kTimeout,  // nothing (or not all) moved in time
  kStall,    // the device halted the endpoint
  kGone,     // the device is no longer there; every later call fails too
  kError,    // any other failure (overflow, I/O error)
};

enum class Endpoint { kBulkIn, kBulkOut, kInterrupt };

// Class requests of the still-image interface.
inline constexpr uint8_t kCancelRequest = 0x64;
inline constexpr uint8_t kDeviceResetRequest = 0x66;
inline constexpr uint8_t kGetDeviceStatusRequest = 0x67;

using Millis = std::chrono::milliseconds;

class UsbPipe {
 public:
  virtual ~UsbPipe() = default;
  // One transfer each; *done is what moved, on failure too. A bulk-out of
  // size 0 sends a zero-length packet. A bulk-in ends when capacity is full
  // or a short packet arrives.
  virtual PipeStatus BulkOut(const uint8_t* data, size_t size, size_t* done, Millis timeout) = 0;
  virtual PipeStatus BulkIn(uint8_t* data, size_t capacity, size_t* done, Millis timeout) = 0;
  virtual PipeStatus InterruptIn(uint8_t* data, size_t capacity, size_t* done, Millis timeout) = 0;
  // A class request to the interface, host to device or device to host.
  virtual PipeStatus ControlOut(uint8_t request, const uint8_t* data, uint16_t size,
                                Millis timeout) = 0;
  virtual PipeStatus ControlIn(uint8_t request, uint8_t* data, uint16_t capacity, size_t* done,
                               Millis timeout) = 0;
  virtual PipeStatus ClearHalt(Endpoint endpoint) = 0;
  // wMaxPacketSize of an endpoint; never 0.
  virtual size_t PacketSize(Endpoint endpoint) const = 0;
};

}  // namespace brelm::usb
