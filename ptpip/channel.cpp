#include "channel.h"

#include <cstring>

namespace ptpip {
namespace {

constexpr size_t kReadBuffer = 64 * 1024;
static_assert(kReadBuffer >= kHeaderSize + kMaxControlBody, "a control packet fits the buffer");

uint32_t U32At(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A negative time-out is no limit; a year stands in for it.
std::chrono::steady_clock::time_point After(Millis timeout) {
  return std::chrono::steady_clock::now() +
         (timeout < 0 ? std::chrono::milliseconds(365LL * 24 * 3600 * 1000)
                      : std::chrono::milliseconds(timeout));
}

Millis Left(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  return left.count() > 3600000 ? 3600000 : Millis(left.count());  // waited for again after
}

}  // namespace

namespace {

// A time-out once a packet has begun is a stalled packet, not silence.
ReadStatus Stalled(ReadStatus s) { return s == ReadStatus::kTimeout ? ReadStatus::kStalled : s; }

}  // namespace

ReadStatus FromIo(IoStatus s) {
  switch (s) {
    case IoStatus::kOk: return ReadStatus::kOk;
    case IoStatus::kClosed: return ReadStatus::kClosed;
    case IoStatus::kTimeout: return ReadStatus::kTimeout;
    case IoStatus::kError: break;
  }
  return ReadStatus::kError;
}

Channel::Channel(std::unique_ptr<ByteStream> stream, Millis ioTimeout)
    : stream_(std::move(stream)), ioTimeout_(ioTimeout), buffer_(new uint8_t[kReadBuffer]) {}

Channel::Channel(Socket socket, Millis ioTimeout)
    : Channel(std::make_unique<SocketStream>(std::move(socket)), ioTimeout) {}

void Channel::Preload(const uint8_t* bytes, size_t size) {
  if (size > kReadBuffer - end_) size = kReadBuffer - end_;
  std::memcpy(buffer_.get() + end_, bytes, size);
  end_ += size;
}

IoStatus Channel::FillFirst(Millis timeout) {
  if (buffered() > 0) return IoStatus::kOk;
  start_ = end_ = 0;
  for (;;) {
    IoStatus r = stream_->ReceiveWaiting(buffer_.get(), kReadBuffer, &end_);
    if (r != IoStatus::kTimeout) return r;
    IoStatus w = stream_->WaitReadable(timeout);
    if (w != IoStatus::kOk) return w;
  }
}

IoStatus Channel::Fill(size_t n, Clock::time_point deadline) {
  if (buffered() >= n) return IoStatus::kOk;
  if (kReadBuffer - start_ < n) {  // move what is left to the front
    std::memmove(buffer_.get(), buffer_.get() + start_, buffered());
    end_ -= start_;
    start_ = 0;
  }
  while (buffered() < n) {
    size_t got = 0;
    IoStatus r = stream_->ReceiveWaiting(buffer_.get() + end_, kReadBuffer - end_, &got);
    if (r == IoStatus::kOk) {
      end_ += got;
      continue;
    }
    if (r != IoStatus::kTimeout) return r;
    Millis left = Left(deadline);
    if (left == 0) return IoStatus::kTimeout;
    IoStatus w = stream_->WaitReadable(left);
    if (w != IoStatus::kOk) return w;
  }
  return IoStatus::kOk;
}

void Channel::Take(void* out, size_t n) {
  std::memcpy(out, buffer_.get() + start_, n);
  start_ += n;
}

ReadStatus Channel::Read(Incoming* in, Millis firstByteTimeout) {
  IoStatus s = FillFirst(firstByteTimeout);
  if (s != IoStatus::kOk) return FromIo(s);
  return Stalled(ReadRest(in, After(ioTimeout_)));
}

ReadStatus Channel::ReadWithin(Incoming* in, Millis timeout) {
  const Clock::time_point deadline = After(timeout);
  IoStatus s = FillFirst(timeout);
  if (s != IoStatus::kOk) return FromIo(s);
  return Stalled(ReadRest(in, deadline));
}

ReadStatus Channel::ReadRest(Incoming* in, Clock::time_point deadline) {
  IoStatus s = Fill(kHeaderSize, deadline);
  if (s != IoStatus::kOk) return FromIo(s);
  const uint32_t length = U32At(buffer_.get() + start_);
  const uint32_t type = U32At(buffer_.get() + start_ + 4);
  if (length < kHeaderSize) return ReadStatus::kMalformed;
  in->type = type;
  in->body.clear();
  in->transactionId = 0;
  in->payloadSize = 0;
  if (type == kData || type == kEndData) {
    if (length < kHeaderSize + 4) return ReadStatus::kMalformed;
    s = Fill(kHeaderSize + 4, deadline);
    if (s != IoStatus::kOk) return FromIo(s);
    in->transactionId = U32At(buffer_.get() + start_ + kHeaderSize);
    in->payloadSize = length - kHeaderSize - 4;
    start_ += kHeaderSize + 4;
    return ReadStatus::kOk;
  }
  if (length - kHeaderSize > kMaxControlBody) return ReadStatus::kMalformed;
  s = Fill(length, deadline);
  if (s != IoStatus::kOk) return FromIo(s);
  start_ += kHeaderSize;
  in->body.resize(length - kHeaderSize);
  if (!in->body.empty()) Take(in->body.data(), in->body.size());
  return ReadStatus::kOk;
}

ReadStatus Channel::ReadPayload(Incoming* in, void* out, size_t n) {
  if (n > in->payloadSize) return ReadStatus::kMalformed;
  size_t early = buffered() < n ? buffered() : n;
  if (early) Take(out, early);
  in->payloadSize -= uint32_t(early);
  if (early == n) return ReadStatus::kOk;
  auto* rest = static_cast<uint8_t*>(out) + early;
  size_t got = 0;
  while (got < n - early) {
    size_t received = 0;
    IoStatus s = stream_->ReceiveWaiting(rest + got, n - early - got, &received);
    if (s == IoStatus::kOk) {
      got += received;
      continue;
    }
    if (s == IoStatus::kTimeout) s = stream_->WaitReadable(ioTimeout_);
    if (s != IoStatus::kOk) return Stalled(FromIo(s));
  }
  in->payloadSize -= uint32_t(n - early);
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

IoStatus Channel::Send(const std::vector<uint8_t>& packet, bool more) {
  return stream_->Send(packet.data(), packet.size(), ioTimeout_, more);
}

IoStatus Channel::Send(const host::IoSlice* vectors, int count, bool more) {
  return stream_->Send(vectors, count, ioTimeout_, more);
}

IoStatus Channel::SendDataFromFile(PacketType type, uint32_t transactionId, int file,
                                   uint64_t offset, uint32_t size) {
  std::array<uint8_t, 12> header = EncodeDataHeader(type, transactionId, size);
  // The header waits for the payload, so both share the first segment.
  IoStatus s = stream_->Send(header.data(), header.size(), ioTimeout_, size > 0);
  if (s != IoStatus::kOk || size == 0) return s;
  return stream_->SendFile(file, offset, size, ioTimeout_);
}

IoStatus Channel::SendData(PacketType type, uint32_t transactionId, const void* payload,
                           uint32_t size) {
  std::array<uint8_t, 12> header = EncodeDataHeader(type, transactionId, size);
  host::IoSlice v[2] = {{header.data(), header.size()}, {payload, size}};
  return stream_->Send(v, size ? 2 : 1, ioTimeout_, false);
}

}  // namespace ptpip
