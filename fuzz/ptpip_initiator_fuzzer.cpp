// The transport's PTP/IP initiator against a hostile responder: what the
// responder sends on the command and on the event connection comes from the
// fuzzer, fed in memory; the initiator connects and runs a few transactions.
#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <string>

#include "initiator.h"
#include "memory_stream.h"

namespace {

constexpr int kLimitMs = 3000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int transactions = in.ConsumeIntegralInRange<int>(0, 4);
  std::vector<size_t> capacities;
  std::vector<bool> sends;
  for (int i = 0; i < transactions; ++i) {
    capacities.push_back(in.ConsumeIntegralInRange<size_t>(0, 8192));
    sends.push_back(in.ConsumeBool());
  }
  std::vector<uint8_t> events = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 512));
  std::vector<uint8_t> commands = in.ConsumeRemainingBytes<uint8_t>();

  using fuzzsupport::MemoryStream;
  auto eventStream = std::make_unique<MemoryStream>(std::move(events), MemoryStream::AtEnd::kClosed);
  {
    ptpip::InitiatorOptions options;
    options.connectTimeout = kLimitMs;
    options.ioTimeout = kLimitMs;
    ptpip::ConnectStatus status;
    std::string error;
    uint32_t reason = 0;
    std::unique_ptr<ptpip::Initiator> initiator = ptpip::Initiator::Open(
        options, std::make_unique<MemoryStream>(std::move(commands), MemoryStream::AtEnd::kClosed),
        [&](std::string*) -> std::unique_ptr<ptpip::ByteStream> { return std::move(eventStream); },
        &status, &error, &reason);
    const std::vector<uint8_t> outgoing(3000, 0x42);
    for (int i = 0; initiator && i < transactions; ++i) {
      ptpcore::Command request;
      request.code = uint16_t(0x1001 + i);
      request.transactionId = uint32_t(i + 1);
      request.paramCount = 3;
      request.hasOutData = sends[i];
      request.outData = outgoing.data();
      request.outSize = outgoing.size();
      // Sized exactly, so a write past the capacity is caught at once.
      std::vector<uint8_t> incoming(capacities[i]);
      ptpcore::Reply reply;
      initiator->Transact(request, incoming.empty() ? nullptr : incoming.data(), incoming.size(), &reply);
      if (reply.stored > incoming.size()) __builtin_trap();
      initiator->PollEvents([](const ptpcore::Event&) {});
    }
  }
  return 0;
}
