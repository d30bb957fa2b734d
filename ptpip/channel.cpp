#include "channel.h"

namespace ptpip {

ReadStatus FromIo(IoStatus s) {
  switch (s) {
    case IoStatus::kOk: return ReadStatus::kOk;
    case IoStatus::kClosed: return ReadStatus::kClosed;
    case IoStatus::kTimeout: return ReadStatus::kTimeout;
    case IoStatus::kError: break;
  }
  return ReadStatus::kError;
}

ReadStatus Channel::Read(Incoming* in, Millis firstByteTimeout) {
  uint8_t header[kHeaderSize];
  IoStatus s = RecvExact(socket_.fd(), header, sizeof header, ioTimeout_, firstByteTimeout);
  if (s != IoStatus::kOk) return FromIo(s);
  uint32_t length = 0, type = 0;
  for (int i = 0; i < 4; ++i) {
    length |= uint32_t(header[i]) << (8 * i);
    type |= uint32_t(header[4 + i]) << (8 * i);
  }
  if (length < kHeaderSize) return ReadStatus::kMalformed;
  in->type = type;
  in->body.clear();
  in->transactionId = 0;
  in->payloadSize = 0;
  if (type == kData || type == kEndData) {
    if (length < kHeaderSize + 4) return ReadStatus::kMalformed;
    uint8_t id[4];
    s = RecvExact(socket_.fd(), id, 4, ioTimeout_, ioTimeout_);
    if (s != IoStatus::kOk) return FromIo(s);
    in->transactionId = uint32_t(id[0]) | uint32_t(id[1]) << 8 | uint32_t(id[2]) << 16 |
                        uint32_t(id[3]) << 24;
    in->payloadSize = length - kHeaderSize - 4;
    return ReadStatus::kOk;
  }
  if (length - kHeaderSize > kMaxControlBody) return ReadStatus::kMalformed;
  in->body.resize(length - kHeaderSize);
  if (in->body.empty()) return ReadStatus::kOk;
  return FromIo(RecvExact(socket_.fd(), in->body.data(), in->body.size(), ioTimeout_, ioTimeout_));
}

ReadStatus Channel::ReadPayload(Incoming* in, void* out, size_t n) {
  if (n > in->payloadSize) return ReadStatus::kMalformed;
  IoStatus s = RecvExact(socket_.fd(), out, n, ioTimeout_, ioTimeout_);
  if (s != IoStatus::kOk) return FromIo(s);
  in->payloadSize -= uint32_t(n);
  return ReadStatus::kOk;
}

ReadStatus Channel::SkipPayload(Incoming* in) {
  uint8_t scratch[16384];
  while (in->payloadSize > 0) {
    size_t n = in->payloadSize < sizeof scratch ? in->payloadSize : sizeof scratch;
    ReadStatus s = ReadPayload(in, scratch, n);
    if (s != ReadStatus::kOk) return s;
  }
  return ReadStatus::kOk;
}

IoStatus Channel::Send(const std::vector<uint8_t>& packet) {
  return SendAll(socket_.fd(), packet.data(), packet.size(), ioTimeout_);
}

IoStatus Channel::SendData(PacketType type, uint32_t transactionId, const void* payload,
                           uint32_t size) {
  std::array<uint8_t, 12> header = EncodeDataHeader(type, transactionId, size);
  iovec v[2] = {{header.data(), header.size()}, {const_cast<void*>(payload), size}};
  return SendAll(socket_.fd(), v, size ? 2 : 1, ioTimeout_);
}

}  // namespace ptpip
