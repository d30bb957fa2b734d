/*
 * Plays the device end of a USB still-image link: host bytes are gathered into containers,
 * commands go to the virtual camera's responder, and its answers wait as phases that the host
 * reads packet by packet. BulkOut collects a container in out_ and passes it to ContainerDone,
 * which keeps a command in pending_ until a data block, a read or another command shows how it
 * continues. RunPending then fills in_, which BulkIn drains, while events pass through interrupt_
 * to InterruptIn. Public calls that touch this state take mutex_, and the private helpers expect
 * it to be held.
 */
#include "usb_camera_device.h"

#include <algorithm>
#include <cstring>

#include "storage_backend.h"
#include "usb_container.h"

namespace usbemu {
namespace usb = brelm::usb;

namespace {

constexpr uint32_t kStorageId = 0x00010001;

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

// Forwards pipe calls to the camera. InterruptIn alone passes its timeout on, because the other
// calls do not wait: a bulk read answers kTimeout at once when nothing can be sent.
class CameraPipe final : public usb::UsbPipe {
 public:
  explicit CameraPipe(UsbCameraDevice* camera) : camera_(camera) {}
  PipeStatus BulkOut(const uint8_t* data, size_t size, size_t* done, Millis) override {
    return camera_->BulkOut(data, size, done);
  }
  PipeStatus BulkIn(uint8_t* data, size_t capacity, size_t* done, Millis) override {
    return camera_->BulkIn(data, capacity, done);
  }
  PipeStatus InterruptIn(uint8_t* data, size_t capacity, size_t* done, Millis timeout) override {
    return camera_->InterruptIn(data, capacity, done, timeout);
  }
  PipeStatus ControlOut(uint8_t request, const uint8_t* data, uint16_t size, Millis) override {
    return camera_->ControlOut(request, data, size);
  }
  PipeStatus ControlIn(uint8_t request, uint8_t* data, uint16_t capacity, size_t* done,
                       Millis) override {
    return camera_->ControlIn(request, data, capacity, done);
  }
  PipeStatus ClearHalt(Endpoint endpoint) override { return camera_->ClearHalt(endpoint); }
  size_t PacketSize(Endpoint endpoint) const override { return camera_->PacketSize(endpoint); }

 private:
  UsbCameraDevice* camera_;  // the test keeps the camera alive longer than the link
};

}  // namespace

UsbCameraDevice::UsbCameraDevice(const DeviceOptions& options) : options_(options) {
  // This shared reference stays valid after the first list of storages is moved away, so the
  // fallback below can use it again. Only a store made here is filled with samples.
  std::shared_ptr<virtualcam::StorageBackend> storage = options.storage;
  if (!storage) {
    storage = virtualcam::MakeMemoryStorage(64u << 20);
    virtualcam::FillWithSamples(storage.get());
  }
  virtualcam::CameraProfile profile;
  if (options.profile) {
    profile = *options.profile;
  } else {
    profile.settings = options.camera;
    profile.serialFixed = true;
  }
  std::vector<virtualcam::StorageConfig> storages;
  if (options.profile) {
    storages = virtualcam::ProfileStorages(profile, storage);
  } else {
    storages.push_back({kStorageId, storage});
  }
  // The responder raises events inside Handle, which runs under mutex_.
  std::string error;
  // The callback goes to QueueEvent, which takes no lock: std::mutex cannot be taken twice by one
  // thread, so locking there would deadlock.
  responder_ = virtualcam::MakeDevice(profile, std::move(storages),
                                      [this](const virtualcam::CameraEvent& e) { QueueEvent(e); },
                                      options.camera.serialNumber, &error);
  if (!responder_) {
    // A replay that does not load: the plain camera, as without a profile.
    std::vector<virtualcam::StorageConfig> plain;
    plain.push_back({kStorageId, storage});
    virtualcam::CameraProfile fallback;
    fallback.settings = options.camera;
    fallback.serialFixed = true;
    responder_ = virtualcam::MakeDevice(fallback, std::move(plain),
                                        [this](const virtualcam::CameraEvent& e) { QueueEvent(e); }, {},
                                        &error);
  }
}

UsbCameraDevice::~UsbCameraDevice() = default;

std::unique_ptr<usb::UsbPipe> UsbCameraDevice::Pipe() { return std::make_unique<CameraPipe>(this); }

// Scripts are used up in the order they were added, one for each command that runs. A script with
// no phases leaves its command unanswered, and the host's read then gets kTimeout.
void UsbCameraDevice::ScriptReply(std::vector<std::vector<uint8_t>> phases) {
  std::lock_guard<std::mutex> lock(mutex_);
  scripts_.push_back(std::move(phases));
}

void UsbCameraDevice::InjectEvent(uint16_t code, uint32_t transactionId,
                                  std::vector<uint32_t> params) {
  std::lock_guard<std::mutex> lock(mutex_);
  virtualcam::CameraEvent e;
  e.code = code;
  e.transactionId = transactionId;
  for (size_t i = 0; i < params.size() && i < 3; ++i) e.params[i] = params[i];
  QueueEvent(e);
}

void UsbCameraDevice::Unplug() {
  std::lock_guard<std::mutex> lock(mutex_);
  gone_ = true;
  eventArrived_.notify_all();
}

void UsbCameraDevice::VanishAfter(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // bytesIn_ counts from construction, so the limit is kept as an absolute total: with 1000 bytes
  // already sent, VanishAfter(100) stores 1100.
  options_.vanishAfterBytesIn = bytesIn_ + bytes;
}

void UsbCameraDevice::FallSilentAfter(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  options_.silentAfterBytesIn = bytesIn_ + bytes;
}

void UsbCameraDevice::HaltBulkIn() {
  std::lock_guard<std::mutex> lock(mutex_);
  bulkInHalted_ = true;
  in_.clear();
}

bool UsbCameraDevice::gone() {
  std::lock_guard<std::mutex> lock(mutex_);
  return gone_;
}

DeviceRecord UsbCameraDevice::Record() {
  std::lock_guard<std::mutex> lock(mutex_);
  return record_;
}

size_t UsbCameraDevice::PacketSize(Endpoint endpoint) const {
  return endpoint == Endpoint::kInterrupt ? options_.interruptPacket : options_.bulkPacket;
}

void UsbCameraDevice::QueueIn(std::vector<uint8_t> head,
                              std::unique_ptr<virtualcam::DataProducer> body, uint64_t bodySize) {
  Phase p;
  // Taken before the move, which would leave head without its size.
  p.length = head.size() + bodySize;
  p.head = std::move(head);
  p.body = std::move(body);
  in_.push_back(std::move(p));
}

// Called with mutex_ held, by the responder or by InjectEvent. The buffer starts at the largest
// event size and is cut to what EncodeOperation reports, since length decides where the last
// packet ends.
void UsbCameraDevice::QueueEvent(const virtualcam::CameraEvent& event) {
  usb::OperationContainer c;
  c.type = usb::kEventBlock;
  c.code = event.code;
  c.transactionId = event.transactionId;
  c.paramCount = 3;
  for (int i = 0; i < 3; ++i) c.params[i] = event.params[i];
  Phase p;
  p.head.resize(usb::kMaxEventSize);
  p.head.resize(usb::EncodeOperation(c, p.head.data()));
  p.length = p.head.size();
  interrupt_.push_back(std::move(p));
  eventArrived_.notify_all();
}

void UsbCameraDevice::RunPending(const std::vector<uint8_t>* data) {
  virtualcam::OperationRequest request = *pending_;
  pending_.reset();
  virtualcam::MemorySource source(data ? data->data() : nullptr, data ? data->size() : 0);
  // The responder runs even when a script replaces its answer, so any effect the command has on
  // the camera still takes place.
  virtualcam::Answer response = responder_->Handle(request, data ? &source : nullptr);
  if (!scripts_.empty()) {
    for (std::vector<uint8_t>& phase : scripts_.front()) QueueIn(std::move(phase), nullptr, 0);
    scripts_.pop_front();
    return;
  }
  if (response.data) {
    // The size is read before response.data is moved into its phase. The data phase must be queued
    // ahead of the response, because the host reads them in that order.
    uint64_t size = response.data->Size();
    std::vector<uint8_t> head(usb::kHeaderSize);
    usb::EncodeHeader(usb::DataHeader(request.code, request.transactionId, size), head.data());
    QueueIn(std::move(head), std::move(response.data), size);
  }
  usb::OperationContainer r;
  r.type = usb::kResponseBlock;
  r.code = response.code;
  r.transactionId = request.transactionId;
  r.paramCount = response.paramCount;
  for (int i = 0; i < 5; ++i) r.params[i] = response.params[i];
  std::vector<uint8_t> bytes(usb::kMaxOperationSize);
  bytes.resize(usb::EncodeOperation(r, bytes.data()));
  QueueIn(std::move(bytes), nullptr, 0);
}

void UsbCameraDevice::ContainerDone() {
  usb::ContainerHeader h;
  usb::DecodeHeader(out_.data(), out_.size(), &h);
  if (h.type == usb::kCommandBlock) {
    usb::OperationContainer c;
    if (usb::DecodeOperation(out_.data(), out_.size(), usb::kCommandBlock, &c) !=
        usb::ParseStatus::kOk) {
      ++record_.protocolErrors;
      return;
    }
    // A new command shows that the earlier one had no data phase, so the earlier one runs first
    // and its answer is queued first.
    if (pending_) RunPending(nullptr);
    virtualcam::OperationRequest next;
    next.code = c.code;
    next.transactionId = c.transactionId;
    next.paramCount = c.paramCount;
    for (int i = 0; i < 5; ++i) next.params[i] = c.params[i];
    pending_ = next;
  } else if (h.type == usb::kDataBlock && pending_) {
    std::vector<uint8_t> payload(out_.begin() + usb::kHeaderSize, out_.end());
    RunPending(&payload);
  } else {
    ++record_.protocolErrors;
  }
}

PipeStatus UsbCameraDevice::BulkOut(const uint8_t* data, size_t size, size_t* done) {
  std::lock_guard<std::mutex> lock(mutex_);
  *done = 0;
  if (gone_) return PipeStatus::kGone;
  const size_t packet = options_.bulkPacket;
  // An empty packet belongs after a container that filled its last packet. With a container half
  // collected it means the phase ended early; with nothing collected it is only counted.
  if (size == 0) {
    ++record_.zeroLengthPacketsOut;
    if (expectZeroLength_) {
      expectZeroLength_ = false;
    } else if (!out_.empty()) {
      ++record_.protocolErrors;  // the phase ended before its length
      out_.clear();
    }
    return PipeStatus::kOk;
  }
  if (expectZeroLength_) {
    ++record_.missingZeroLengthPackets;
    expectZeroLength_ = false;
  }
  out_.insert(out_.end(), data, data + size);
  *done = size;
  // The length field is read once a whole header is in. A transfer of full packets may continue in
  // the next one, but a short packet ends the phase, so a header cut off there is an error.
  if (out_.size() < usb::kHeaderSize) {
    if (size % packet != 0) {
      ++record_.protocolErrors;
      out_.clear();
    }
    return PipeStatus::kOk;
  }
  uint32_t length = U32At(out_, 0);
  // Bytes past the container's own length are an error too: two containers cannot share a
  // transfer. The host still gets kOk, and the mistake shows only in record_.
  if (length < usb::kHeaderSize || out_.size() > length) {
    ++record_.protocolErrors;
    out_.clear();
  } else if (out_.size() == length) {
    // With 64-byte packets a 128-byte container needs an empty packet after it, while a 100-byte
    // one ends with its 36-byte packet. The container is handled without waiting for the empty
    // packet.
    expectZeroLength_ = length % packet == 0;
    ContainerDone();
    out_.clear();
  } else if (size % packet != 0) {
    ++record_.protocolErrors;  // a short packet before the container's end
    out_.clear();
  }
  return PipeStatus::kOk;
}

// Copies the next packet to out, which must have room for it, and advances sent. With 64-byte
// packets a 100-byte phase gives 64, then 36 with ends set. A 128-byte phase gives 64 twice
// without ends, so the caller has to finish it.
size_t UsbCameraDevice::NextPacket(Phase& phase, size_t packet, uint8_t* out, bool* ends) {
  size_t n = size_t(std::min<uint64_t>(packet, phase.length - phase.sent));
  size_t k = 0;
  while (k < n && phase.sent + k < phase.head.size()) {
    out[k] = phase.head[size_t(phase.sent + k)];
    ++k;
  }
  while (k < n) {
    size_t r = phase.body ? phase.body->Read(out + k, n - k) : 0;
    if (r == 0) break;
    k += r;
  }
  // A body that runs dry early is padded with zeros, so the phase keeps the length it was queued
  // with.
  if (k < n) std::memset(out + k, 0, n - k);
  phase.sent += n;
  *ends = n < packet;
  return n;
}

// Fills the buffer with whole packets until the phase ends, the buffer is full or nothing can be
// sent. *done may be above zero even with kTimeout, so the caller must keep those bytes.
PipeStatus UsbCameraDevice::BulkIn(uint8_t* data, size_t capacity, size_t* done) {
  std::lock_guard<std::mutex> lock(mutex_);
  *done = 0;
  if (gone_) return PipeStatus::kGone;
  if (bulkInHalted_) return PipeStatus::kStall;
  // A read means the host has nothing more to send, so the waiting command runs without data.
  if (pending_) RunPending(nullptr);
  ++record_.bulkInTransfers;
  const size_t packet = options_.bulkPacket;
  while (true) {
    if (in_.empty() || silent_) return PipeStatus::kTimeout;
    Phase& p = in_.front();
    uint64_t remaining = p.length - p.sent;
    if (remaining == 0) {
      // The phase filled its last packet: a zero-length one ends it.
      bool zlp = options_.sendZeroLengthPackets;
      // When a 128-byte phase meets a 128-byte buffer, the first call returns at the full buffer
      // and the next returns kOk with 0 bytes. With zero-length packets off, the loop goes on and
      // the next phase joins the same transfer.
      in_.pop_front();
      if (zlp) {
        ++record_.zeroLengthPacketsIn;
        return PipeStatus::kOk;
      }
      continue;
    }
    size_t n = size_t(std::min<uint64_t>(packet, remaining));
    // A packet is not split: if it does not fit in the room left, the transfer fails and the
    // packet stays queued.
    if (n > capacity - *done) {
      ++record_.overflows;
      return PipeStatus::kError;
    }
    // Tested before copying, so the limit is not passed: with a limit of 100 and 64-byte packets,
    // the second packet would reach 128 and is not sent.
    if (bytesIn_ + n > options_.vanishAfterBytesIn) {
      gone_ = true;
      eventArrived_.notify_all();
      return PipeStatus::kGone;
    }
    if (bytesIn_ + n > options_.silentAfterBytesIn) {
      silent_ = true;
      return PipeStatus::kTimeout;
    }
    bool ends = false;
    NextPacket(p, packet, data + *done, &ends);
    bytesIn_ += n;
    *done += n;
    if (ends) {
      in_.pop_front();
      return PipeStatus::kOk;
    }
    if (*done == capacity) return PipeStatus::kOk;
  }
}

PipeStatus UsbCameraDevice::InterruptIn(uint8_t* data, size_t capacity, size_t* done,
                                        Millis timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  *done = 0;
  // The wait releases mutex_, so another thread can queue an event or unplug the device meanwhile.
  // A zero timeout only looks at the current state.
  eventArrived_.wait_for(lock, timeout, [this] { return gone_ || !interrupt_.empty(); });
  if (gone_) return PipeStatus::kGone;
  const size_t packet = options_.interruptPacket;
  while (true) {
    if (interrupt_.empty()) return *done ? PipeStatus::kOk : PipeStatus::kTimeout;
    Phase& p = interrupt_.front();
    if (p.sent == p.length) {
      interrupt_.pop_front();
      return PipeStatus::kOk;  // the zero-length packet after a full last packet
    }
    size_t n = size_t(std::min<uint64_t>(packet, p.length - p.sent));
    if (n > capacity - *done) {
      ++record_.overflows;
      return PipeStatus::kError;
    }
    bool ends = false;
    *done += NextPacket(p, packet, data + *done, &ends);
    if (ends) {
      interrupt_.pop_front();
      return PipeStatus::kOk;
    }
    if (*done == capacity) return PipeStatus::kOk;
  }
}

PipeStatus UsbCameraDevice::ControlOut(uint8_t request, const uint8_t* data, uint16_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (gone_) return PipeStatus::kGone;
  if (request == usb::kCancelRequest) {
    // The payload is 0x4001 and then the transaction id, both little-endian. A malformed one
    // stalls and leaves the queues alone.
    if (size != 6 || data[0] != 0x01 || data[1] != 0x40) return PipeStatus::kStall;
    uint32_t tid = uint32_t(data[2]) | uint32_t(data[3]) << 8 | uint32_t(data[4]) << 16 |
                   uint32_t(data[5]) << 24;
    record_.cancelledTransactions.push_back(tid);
  } else if (request == usb::kDeviceResetRequest) {
    ++record_.resets;
    responder_->EndSession();  // a reset device is idle, with no session
  } else {
    return PipeStatus::kStall;
  }
  // Either way the device drops what it was doing and listens again.
  in_.clear();
  pending_.reset();
  out_.clear();
  expectZeroLength_ = false;
  silent_ = false;
  // The byte total does not go back, so with the old limit in place the next packet would silence
  // the device again. Queued events, scripts and a bulk-in halt are not touched here.
  options_.silentAfterBytesIn = UINT64_MAX;
  return PipeStatus::kOk;
}

PipeStatus UsbCameraDevice::ControlIn(uint8_t request, uint8_t* data, uint16_t capacity,
                                      size_t* done) {
  std::lock_guard<std::mutex> lock(mutex_);
  *done = 0;
  if (gone_) return PipeStatus::kGone;
  // The reply is the same whatever the device is doing, and it can be read while bulk-in is
  // halted.
  if (request != usb::kGetDeviceStatusRequest || capacity < 4) return PipeStatus::kStall;
  ++record_.deviceStatusRequests;
  const uint8_t ok[4] = {4, 0, 0x01, 0x20};
  std::memcpy(data, ok, sizeof ok);
  *done = sizeof ok;
  return PipeStatus::kOk;
}

PipeStatus UsbCameraDevice::ClearHalt(Endpoint endpoint) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (gone_) return PipeStatus::kGone;
  ++record_.clearedHalts;
  if (endpoint == Endpoint::kBulkIn) bulkInHalted_ = false;
  return PipeStatus::kOk;
}

}  // namespace usbemu
