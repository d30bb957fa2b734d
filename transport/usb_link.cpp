#include "usb_link.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <thread>

#include "transport_results.h"
#include "ptpcore/event_codes.h"
#include "ptpcore/operation_codes.h"
#include "ptpcore/response_codes.h"

namespace brelm {

using usb::Endpoint;
using usb::Millis;
using usb::PipeStatus;

namespace {

constexpr size_t kLargestPacket = 4096;  // beyond any real endpoint; keeps the arithmetic sane
constexpr size_t kSmallestTransfer = 512;
constexpr size_t kMaxTransferUnit = 64 * 1024;
// A device may send a zero-length packet after a data phase that ends on a
// packet boundary; more than a few in a row means it is not answering.
constexpr int kMaxEmptyReads = 3;
constexpr int kStatusAttempts = 20;
constexpr Millis kStatusRetryDelay{25};
constexpr Millis kRecoveryTimeout{2000};
constexpr Millis kDrainTimeout{50};
constexpr int kMaxDrainReads = 64;
// The rest of an event whose first packet has arrived.
constexpr Millis kEventRestWait{200};
// After the interrupt pipe failed, before the receiving thread reads again.
constexpr Millis kEventFaultPause{200};

size_t Packet(const usb::UsbPipe& pipe, Endpoint e) {
  return std::clamp<size_t>(pipe.PacketSize(e), 1, kLargestPacket);
}

size_t RoundUp(uint64_t n, size_t unit) { return size_t((n + unit - 1) / unit * unit); }

Millis AtLeastOne(Millis t) { return t.count() > 0 ? t : Millis(1); }  // 0 waits forever in libusb

}  // namespace

UsbLink::UsbLink(std::unique_ptr<usb::UsbPipe> pipe, const UsbLinkOptions& options)
    : pipe_(std::move(pipe)), options_(options) {
  packetIn_ = Packet(*pipe_, Endpoint::kBulkIn);
  packetOut_ = Packet(*pipe_, Endpoint::kBulkOut);
  // Every transfer but the last of a phase must be whole packets in both
  // directions, or the device takes its end for the end of the phase.
  size_t unit = std::lcm(packetIn_, packetOut_);
  // Sizes that are not powers of two break no conforming device, but their
  // multiple could be huge; the larger one then has to do.
  if (unit > kMaxTransferUnit) unit = std::max(packetIn_, packetOut_);
  size_t size = std::max(options_.transferSize, kSmallestTransfer);
  size = std::max(size / unit * unit, unit);
  if (size < 2 * usb::kMaxOperationSize) size = RoundUp(2 * usb::kMaxOperationSize, unit);
  options_.transferSize = size;
  options_.timeout = AtLeastOne(options_.timeout);
  options_.eventWait = AtLeastOne(options_.eventWait);
  buffer_.resize(size);
}

UsbLink::~UsbLink() {
  {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    stopping_ = true;
    stopped_.notify_all();
  }
  // A read in progress ends within eventWait.
  if (receiver_.joinable()) receiver_.join();
}

void UsbLink::ReceiveEvents() {
  while (!gone_) {
    bool read = ReadEvents();
    std::unique_lock<std::mutex> lock(handlerMutex_);
    if (stopping_) return;
    // A halted or failing endpoint is not read in a tight loop.
    if (!read) stopped_.wait_for(lock, kEventFaultPause, [this] { return stopping_; });
    if (stopping_) return;
  }
}

void UsbLink::SetEventHandler(std::function<void(const LinkEvent&)> handler) {
  std::lock_guard<std::mutex> lock(handlerMutex_);
  handler_ = std::move(handler);
  if (options_.eventThread && handler_ && !receiver_.joinable()) {
    receiver_ = std::thread([this] { ReceiveEvents(); });
  }
}

PipeStatus UsbLink::Send(const uint8_t* data, size_t size) {
  size_t done = 0;
  PipeStatus s = pipe_->BulkOut(data, size, &done, options_.timeout);
  if (s == PipeStatus::kOk && done != size) s = PipeStatus::kError;
  return s;
}

PipeStatus UsbLink::SendCommand(const LinkCommand& command) {
  usb::OperationContainer op;
  op.type = usb::kCommandBlock;
  op.code = command.code;
  op.transactionId = command.transactionId;
  op.paramCount = ptpcore::CarriedParams(command.paramCount);
  for (uint32_t i = 0; i < op.paramCount; ++i) op.params[i] = command.params[i];
  uint8_t out[usb::kMaxOperationSize];
  size_t size = usb::EncodeOperation(op, out);
  PipeStatus s = Send(out, size);
  // A phase that fills its last packet is ended by a zero-length one.
  if (s == PipeStatus::kOk && size % packetOut_ == 0) s = Send(nullptr, 0);
  return s;
}

PipeStatus UsbLink::SendData(const LinkCommand& command) {
  const uint8_t* source = command.outData;
  uint64_t size = source ? command.outSize : 0;
  usb::EncodeHeader(usb::DataHeader(command.code, command.transactionId, size), buffer_.data());
  // The header travels with the first bytes: some devices want both in one
  // transfer.
  size_t first = size_t(std::min<uint64_t>(size, buffer_.size() - usb::kHeaderSize));
  if (first) std::memcpy(buffer_.data() + usb::kHeaderSize, source, first);
  PipeStatus s = Send(buffer_.data(), usb::kHeaderSize + first);
  uint64_t sent = first;
  while (s == PipeStatus::kOk && sent < size) {
    size_t n = size_t(std::min<uint64_t>(buffer_.size(), size - sent));
    s = Send(source + sent, n);
    sent += n;
  }
  if (s == PipeStatus::kOk && (usb::kHeaderSize + size) % packetOut_ == 0) s = Send(nullptr, 0);
  return s;
}

PipeStatus UsbLink::ReadContainerStart(size_t* size) {
  if (!carry_.empty()) {
    size_t n = std::min(carry_.size(), buffer_.size());
    std::memcpy(buffer_.data(), carry_.data(), n);
    carry_.clear();
    // A response cut off by the end of the last transfer: fetch its rest.
    size_t want = usb::kHeaderSize;
    if (n >= 4) {
      uint32_t length =
          uint32_t(buffer_[0] | buffer_[1] << 8 | buffer_[2] << 16) | uint32_t(buffer_[3]) << 24;
      want = std::clamp<size_t>(length, usb::kHeaderSize, usb::kMaxOperationSize);
    }
    if (n < want) {
      size_t request = RoundUp(want - n, packetIn_);
      if (n + request > buffer_.size()) return PipeStatus::kError;
      size_t more = 0;
      PipeStatus s = pipe_->BulkIn(buffer_.data() + n, request, &more, options_.timeout);
      if (s != PipeStatus::kOk) return s;
      n += std::min(more, request);
    }
    *size = n;
    return PipeStatus::kOk;
  }
  for (int i = 0; i < kMaxEmptyReads; ++i) {
    size_t n = 0;
    PipeStatus s = pipe_->BulkIn(buffer_.data(), buffer_.size(), &n, options_.timeout);
    if (s != PipeStatus::kOk) return s;
    if (n > 0) {
      *size = n;
      return PipeStatus::kOk;
    }
  }
  return PipeStatus::kError;
}

PipeStatus UsbLink::ReadDataPhase(const usb::ContainerHeader& header, size_t firstSize,
                                  uint8_t* inData, size_t capacity, LinkReply* reply,
                                  bool* truncated, bool* overrun) {
  if (!inData) capacity = 0;
  const bool known = header.length != usb::kUnknownLength;
  const uint64_t total = header.length;  // container bytes, header included
  // Keeps what fits of n payload bytes at p; counts all of them.
  auto keep = [&](const uint8_t* p, size_t n) {
    size_t room = capacity - reply->stored;
    size_t take = std::min(n, room);
    if (take && p != inData + reply->stored) std::memcpy(inData + reply->stored, p, take);
    reply->stored += take;
    reply->dataSize += n;
  };

  size_t useful = firstSize;
  if (known && useful > total) {
    carry_.assign(buffer_.begin() + ptrdiff_t(total), buffer_.begin() + ptrdiff_t(useful));
    useful = size_t(total);
  }
  keep(buffer_.data() + usb::kHeaderSize, useful - usb::kHeaderSize);
  uint64_t got = useful;
  bool ended = firstSize < buffer_.size();

  while (!ended && (!known || got < total)) {
    size_t request = buffer_.size();
    if (known) request = std::min(request, RoundUp(total - got, packetIn_));
    // Straight into the caller's buffer when the whole transfer fits there.
    bool direct = capacity - reply->stored >= request;
    uint8_t* target = direct ? inData + reply->stored : buffer_.data();
    size_t n = 0;
    PipeStatus s = pipe_->BulkIn(target, request, &n, options_.timeout);
    if (s != PipeStatus::kOk) return s;
    n = std::min(n, request);
    useful = known ? size_t(std::min<uint64_t>(n, total - got)) : n;
    if (useful < n) carry_.assign(target + useful, target + n);
    keep(target, useful);
    got += useful;
    ended = n < request;
    // A phase of unknown length has no end of its own: once it has outgrown
    // the caller's buffer, a device that keeps sending is cut off.
    if (!known && !ended && reply->dataSize > capacity) {
      *overrun = true;
      return PipeStatus::kOk;
    }
  }
  // A phase that stopped short of its length field lost data on the way.
  *truncated = known && got < total;
  return PipeStatus::kOk;
}

PipeStatus UsbLink::DecodeResponse(const LinkCommand& command, size_t size, LinkReply* reply) {
  usb::OperationContainer op;
  if (usb::DecodeOperation(buffer_.data(), size, usb::kResponseBlock, &op) !=
          usb::ParseStatus::kOk ||
      op.transactionId != command.transactionId) {
    return PipeStatus::kError;
  }
  reply->code = op.code;
  reply->transactionId = op.transactionId;
  reply->paramCount = op.paramCount;
  for (uint32_t i = 0; i < usb::kMaxOperationParams; ++i) reply->params[i] = op.params[i];
  return PipeStatus::kOk;
}

int32_t UsbLink::Transact(const LinkCommand& command, uint8_t* inData, size_t capacity,
                          LinkReply* reply) {
  std::lock_guard<std::mutex> lock(transactMutex_);
  int32_t result = TransactOnce(command, inData, capacity, reply);
  if (command.code != ptpcore::op::kOpenSession || result != kOk) return result;
  // Before this link opened one, a session already open belongs to an
  // initiator that had the interface before and went away without closing it
  // (it crashed, or lost the camera part way). Device Reset ends it; the open
  // is tried once more.
  if (!openedSession_ && reply->code == ptpcore::rc::kSessionAlreadyOpen &&
      pipe_->ControlOut(usb::kDeviceResetRequest, nullptr, 0, kRecoveryTimeout) ==
          PipeStatus::kOk) {
    result = TransactOnce(command, inData, capacity, reply);
  }
  if (result == kOk && reply->code == ptpcore::rc::kOK) openedSession_ = true;
  return result;
}

int32_t UsbLink::TransactOnce(const LinkCommand& command, uint8_t* inData, size_t capacity,
                              LinkReply* reply) {
  *reply = LinkReply{};
  if (gone_) return kLinkFailure;
  carry_.clear();
  PipeStatus s = SendCommand(command);
  if (s == PipeStatus::kOk && command.hasOutData) s = SendData(command);
  size_t size = 0;
  if (s == PipeStatus::kOk) s = ReadContainerStart(&size);
  bool truncated = false;
  bool overrun = false;
  if (s == PipeStatus::kOk) {
    usb::ContainerHeader header;
    if (usb::DecodeHeader(buffer_.data(), size, &header) != usb::ParseStatus::kOk) {
      s = PipeStatus::kError;
    } else if (header.type == usb::kDataBlock) {
      if (header.transactionId != command.transactionId) {
        s = PipeStatus::kError;
      } else {
        s = ReadDataPhase(header, size, inData, capacity, reply, &truncated, &overrun);
        if (overrun) {
          Recover(PipeStatus::kError, command.transactionId);
          return kDataTooLarge;
        }
        if (s == PipeStatus::kOk) s = ReadContainerStart(&size);
        if (s == PipeStatus::kOk) s = DecodeResponse(command, size, reply);
      }
    } else {
      s = DecodeResponse(command, size, reply);
    }
  }
  if (s != PipeStatus::kOk) {
    Recover(s, command.transactionId);
    return kLinkFailure;
  }
  return truncated ? kLinkFailure : kOk;
}

// Brings the pipes back to a known state after a transaction failed part
// way, so the next one starts clean.
void UsbLink::Recover(PipeStatus status, uint32_t transactionId) {
  carry_.clear();
  if (status == PipeStatus::kGone) {
    gone_ = true;
    return;
  }
  auto lost = [this](PipeStatus s) {
    if (s == PipeStatus::kGone) gone_ = true;
    return s == PipeStatus::kGone;
  };
  if (status != PipeStatus::kStall) {
    // The camera may still be working on it: ask it to stop.
    uint8_t cancel[6] = {uint8_t(ptpcore::ev::kCancelTransaction), uint8_t(ptpcore::ev::kCancelTransaction >> 8)};
    for (int i = 0; i < 4; ++i) cancel[2 + i] = uint8_t(transactionId >> (8 * i));
    if (lost(pipe_->ControlOut(usb::kCancelRequest, cancel, sizeof cancel, kRecoveryTimeout))) {
      return;
    }
  }
  bool busy = true;
  for (int attempt = 0; attempt < kStatusAttempts && busy; ++attempt) {
    uint8_t st[32] = {};
    size_t n = 0;
    PipeStatus s =
        pipe_->ControlIn(usb::kGetDeviceStatusRequest, st, sizeof st, &n, kRecoveryTimeout);
    if (lost(s)) return;
    if (s != PipeStatus::kOk || n < 4) break;  // no status to be had; go on regardless
    busy = uint16_t(st[2] | st[3] << 8) == ptpcore::rc::kDeviceBusy;
    if (busy) std::this_thread::sleep_for(kStatusRetryDelay);
  }
  if (busy && lost(pipe_->ControlOut(usb::kDeviceResetRequest, nullptr, 0, kRecoveryTimeout))) {
    return;
  }
  // Harmless on an endpoint that is not halted: it only resets the toggle.
  if (lost(pipe_->ClearHalt(Endpoint::kBulkIn)) || lost(pipe_->ClearHalt(Endpoint::kBulkOut))) {
    return;
  }
  // What the camera queued for the abandoned transaction is stale now.
  for (int i = 0; i < kMaxDrainReads; ++i) {
    size_t n = 0;
    PipeStatus s = pipe_->BulkIn(buffer_.data(), buffer_.size(), &n, kDrainTimeout);
    if (lost(s) || s != PipeStatus::kOk) return;
  }
}

bool UsbLink::ReadEvents() {
  std::function<void(const LinkEvent&)> handler;
  {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    if (!handler_) return false;  // events wait on the device until someone listens
    handler = handler_;
  }
  std::lock_guard<std::mutex> lock(eventMutex_);
  // One packet per transfer, so a container split over packets is joined here.
  uint8_t packet[1024];
  size_t capacity = std::min(sizeof packet, Packet(*pipe_, Endpoint::kInterrupt));
  uint32_t events = 0;
  for (uint32_t delivered = 0; delivered < options_.maxEventsPerPoll && !gone_;) {
    size_t n = 0;
    Millis wait = assembler_.Pending() ? kEventRestWait : options_.eventWait;
    PipeStatus s = pipe_->InterruptIn(packet, capacity, &n, wait);
    if (s == PipeStatus::kGone) {
      gone_ = true;
      return false;
    }
    if (s != PipeStatus::kOk) {
      assembler_.Reset();
      if (s == PipeStatus::kStall) pipe_->ClearHalt(Endpoint::kInterrupt);
      return s == PipeStatus::kTimeout;  // nothing more waiting, or a fault
    }
    n = std::min(n, capacity);
    usb::OperationContainer e;
    if (assembler_.Add(packet, n, &e)) {
      LinkEvent out;
      out.code = e.code;
      out.transactionId = e.transactionId;
      out.paramCount = ptpcore::CarriedParams(e.paramCount, ptpcore::kMaxEventParams);
      for (uint32_t i = 0; i < out.paramCount; ++i) out.params[i] = e.params[i];
      handler(out);
      ++delivered;
      ++events;
    } else if (n < capacity) {
      assembler_.Reset();       // a short packet ends a container; an incomplete one is dropped
      if (n == 0) ++delivered;  // bounds a device that sends only empty packets
    }
  }
  // A device that answers at once with nothing but empty packets is read
  // again only after a pause, as a failing one is.
  return !gone_ && events > 0;
}

}  // namespace brelm
