// The USB link against a hostile device: every bulk-in transfer, interrupt
// packet and status answer comes from the fuzzer, over a pipe in memory.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "usb_container.h"
#include "usb_link.h"
#include "usb_pipe.h"

namespace {

using brelm::usb::Endpoint;
using brelm::usb::Millis;
using brelm::usb::PipeStatus;

PipeStatus Status(FuzzedDataProvider& in) {
  if (in.remaining_bytes() == 0) return PipeStatus::kGone;  // nothing more to say: unplugged
  switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0: return PipeStatus::kTimeout;
    case 1: return PipeStatus::kStall;
    case 2: return PipeStatus::kError;
    case 3: return PipeStatus::kGone;
    default: return PipeStatus::kOk;
  }
}

class FuzzPipe final : public brelm::usb::UsbPipe {
 public:
  explicit FuzzPipe(FuzzedDataProvider& in) : in_(in) {
    static constexpr size_t kSizes[] = {8, 64, 512, 1024, 1000, 0, 65536};
    bulk_ = in_.PickValueInArray(kSizes);
    interrupt_ = in_.PickValueInArray(kSizes);
  }
  PipeStatus BulkOut(const uint8_t*, size_t size, size_t* done, Millis) override {
    PipeStatus s = Status(in_);
    *done = s == PipeStatus::kOk ? size : in_.ConsumeIntegralInRange<size_t>(0, size);
    return s;
  }
  PipeStatus BulkIn(uint8_t* data, size_t capacity, size_t* done, Millis) override {
    return Fill(data, capacity, done);
  }
  PipeStatus InterruptIn(uint8_t* data, size_t capacity, size_t* done, Millis) override {
    return Fill(data, capacity, done);
  }
  PipeStatus ControlOut(uint8_t, const uint8_t*, uint16_t, Millis) override { return Status(in_); }
  PipeStatus ControlIn(uint8_t, uint8_t* data, uint16_t capacity, size_t* done, Millis) override {
    PipeStatus s = Fill(data, capacity, done);
    // A device that stays busy costs the link a pause per answer; one is
    // enough to reach that path.
    if (s == PipeStatus::kOk && *done >= 4 && data[2] == 0x19 && data[3] == 0x20 && busyAnswered_++) {
      data[2] = 0x01;
    }
    return s;
  }
  PipeStatus ClearHalt(Endpoint) override { return Status(in_); }
  size_t PacketSize(Endpoint e) const override { return e == Endpoint::kInterrupt ? interrupt_ : bulk_; }

 private:
  PipeStatus Fill(uint8_t* data, size_t capacity, size_t* done) {
    *done = 0;
    PipeStatus s = Status(in_);
    if (s != PipeStatus::kOk && s != PipeStatus::kTimeout) return s;
    // The length a device claims may exceed what the host asked for; the
    // link must cope with the done count it is given, bounded by capacity
    // as a real host controller bounds it.
    std::vector<uint8_t> bytes = in_.ConsumeBytes<uint8_t>(in_.ConsumeIntegralInRange<size_t>(0, capacity));
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    *done = bytes.size();
    return s;
  }

  FuzzedDataProvider& in_;
  size_t bulk_ = 64, interrupt_ = 64;
  int busyAnswered_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  brelm::UsbLinkOptions options;
  options.transferSize = in.ConsumeIntegralInRange<size_t>(0, 8192);
  options.timeout = Millis(1);
  options.eventWait = Millis(1);
  options.eventThread = false;  // one thread reads the fuzzed input
  brelm::UsbLink link(std::make_unique<FuzzPipe>(in), options);
  link.SetEventHandler([](const brelm::LinkEvent&) {});

  std::vector<uint8_t> out(in.ConsumeIntegralInRange<size_t>(0, 3000), 0x5A);
  uint32_t transactionId = 1;
  for (int i = 0; i < 8 && in.remaining_bytes() > 0; ++i) {
    brelm::LinkCommand command;
    command.code = in.ConsumeIntegral<uint16_t>();
    command.sessionId = 1;
    command.transactionId = transactionId++;
    command.paramCount = in.ConsumeIntegralInRange<uint32_t>(0, 5);
    command.hasOutData = in.ConsumeBool();
    if (command.hasOutData) {
      command.outData = out.data();
      command.outSize = out.size();
    }
    // Sized exactly, so a write past the capacity is caught at once.
    std::vector<uint8_t> incoming(in.ConsumeIntegralInRange<size_t>(0, 20000));
    brelm::LinkReply reply;
    link.Transact(command, incoming.empty() ? nullptr : incoming.data(), incoming.size(), &reply);
    if (reply.stored > incoming.size()) __builtin_trap();
    if (in.ConsumeBool()) link.ReadEvents();
  }
  return 0;
}
