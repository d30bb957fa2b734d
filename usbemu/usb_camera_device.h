// The device side of a USB still-image interface: packets on the bulk and
// interrupt pipes, the class requests, and the virtual camera's responder
// core behind them. It frames containers as a camera does (short packets, a
// zero-length packet after a phase that fills its last one) and can vanish,
// fall silent, halt its bulk-in endpoint, leave out zero-length packets or
// answer with bytes a test scripts. The in-memory pipe of the link's tests and
// the emulated USB bus both stand on it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "camera_settings.h"
#include "camera_factory.h"
#include "storage_backend.h"
#include "usb_pipe.h"

namespace usbemu {

using brelm::usb::Endpoint;
using brelm::usb::Millis;
using brelm::usb::PipeStatus;

struct DeviceOptions {
  size_t bulkPacket = 64;
  size_t interruptPacket = 64;
  bool sendZeroLengthPackets = true;
  // Bulk-in bytes after which the device is unplugged (every call kGone).
  uint64_t vanishAfterBytesIn = UINT64_MAX;
  // Bulk-in bytes after which the device stops sending until a cancel.
  uint64_t silentAfterBytesIn = UINT64_MAX;
  virtualcam::CameraSettings camera;
  // A profile in place of camera (its storages beyond the first in memory).
  std::shared_ptr<const virtualcam::CameraProfile> profile;
  // Null: 64 MiB in memory, filled with the sample images.
  std::shared_ptr<virtualcam::StorageBackend> storage;
};

// What the device saw, for the tests to check.
struct DeviceRecord {
  uint32_t bulkInTransfers = 0;
  uint32_t zeroLengthPacketsIn = 0;       // sent by the device
  uint32_t zeroLengthPacketsOut = 0;      // received from the host
  uint32_t missingZeroLengthPackets = 0;  // host phases on a packet boundary left open
  uint32_t protocolErrors = 0;            // containers the device could not frame
  uint32_t overflows = 0;                 // a packet larger than the host's transfer
  std::vector<uint32_t> cancelledTransactions;
  uint32_t deviceStatusRequests = 0;
  uint32_t resets = 0;
  uint32_t clearedHalts = 0;
};

class UsbCameraDevice {
 public:
  explicit UsbCameraDevice(const DeviceOptions& options = {});
  ~UsbCameraDevice();

  // A pipe on this device for a link to own; the camera outlives nothing.
  std::unique_ptr<brelm::usb::UsbPipe> Pipe();

  // The next command reaches the responder as usual, but the wire carries
  // these bulk-in phases in place of its answer, each ended like a real phase.
  void ScriptReply(std::vector<std::vector<uint8_t>> phases);
  void InjectEvent(uint16_t code, uint32_t transactionId, std::vector<uint32_t> params);
  void Unplug();
  // Counted from now: after this many more bulk-in bytes the device is
  // unplugged, or stops sending until the host cancels.
  void VanishAfter(uint64_t bytes);
  void FallSilentAfter(uint64_t bytes);
  // The device gives up on the transaction and halts bulk-in until the host
  // clears it; what it had queued is dropped.
  void HaltBulkIn();
  bool gone();

  DeviceRecord Record();

  // The pipe's side.
  PipeStatus BulkOut(const uint8_t* data, size_t size, size_t* done);
  PipeStatus BulkIn(uint8_t* data, size_t capacity, size_t* done);
  PipeStatus InterruptIn(uint8_t* data, size_t capacity, size_t* done, Millis timeout);
  PipeStatus ControlOut(uint8_t request, const uint8_t* data, uint16_t size);
  PipeStatus ControlIn(uint8_t request, uint8_t* data, uint16_t capacity, size_t* done);
  PipeStatus ClearHalt(Endpoint endpoint);
  size_t PacketSize(Endpoint endpoint) const;

 private:
  // One phase on a pipe: a head of fixed bytes, then a body pulled in pieces.
  struct Phase {
    std::vector<uint8_t> head;
    std::unique_ptr<virtualcam::DataProducer> body;
    uint64_t length = 0;
    uint64_t sent = 0;
    bool endPacketSent = false;  // the short or zero-length packet that ends it
  };
  void ContainerDone();
  void RunPending(const std::vector<uint8_t>* data);
  void QueueIn(std::vector<uint8_t> head, std::unique_ptr<virtualcam::DataProducer> body,
               uint64_t bodySize);
  void QueueEvent(const virtualcam::CameraEvent& event);
  size_t NextPacket(Phase& phase, size_t packet, uint8_t* out, bool* ends);

  DeviceOptions options_;
  std::mutex mutex_;
  std::condition_variable eventArrived_;
  std::unique_ptr<virtualcam::Device> responder_;
  bool gone_ = false;
  bool silent_ = false;
  bool bulkInHalted_ = false;
  uint64_t bytesIn_ = 0;

  std::vector<uint8_t> out_;  // the host's container being received
  bool expectZeroLength_ = false;
  std::optional<virtualcam::OperationRequest> pending_;  // a command awaiting its data phase
  std::deque<std::vector<std::vector<uint8_t>>> scripts_;

  std::deque<Phase> in_;
  std::deque<Phase> interrupt_;
  DeviceRecord record_;
};

}  // namespace usbemu
