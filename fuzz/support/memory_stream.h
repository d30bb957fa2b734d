// A PTP/IP byte stream in memory: what the peer sends is given up front, and
// what the code under test sends goes to a callback (or nowhere). Waits
// never take time: a stream that has given all its bytes has either closed,
// or is a peer that stays silent, whose time-outs run out at once, until the
// stream is shut down.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "byte_stream.h"

namespace fuzzsupport {

class MemoryStream final : public ptpip::ByteStream {
 public:
  enum class AtEnd { kClosed, kSilent };
  MemoryStream(std::vector<uint8_t> input, AtEnd atEnd) : input_(std::move(input)), atEnd_(atEnd) {}

  // Everything the code under test sends, as it sends it.
  std::function<void(const uint8_t* bytes, size_t size)> onSent;

  ptpip::IoStatus ReceiveWaiting(void* data, size_t size, size_t* received) override;
  ptpip::IoStatus WaitReadable(ptpip::Millis timeout) override;
  int WaitEither(const host::Waker& waker, ptpip::Millis timeout) override;
  ptpip::IoStatus Send(const host::IoSlice* slices, int count, ptpip::Millis timeout, bool more) override;
  ptpip::IoStatus SendFile(intptr_t file, uint64_t offset, uint64_t size, ptpip::Millis timeout) override;
  bool PeerHasClosed() override;
  void Shutdown() override;

 private:
  bool ReadableLocked() const { return shut_ || at_ < input_.size() || atEnd_ == AtEnd::kClosed; }

  std::mutex mutex_;
  std::condition_variable shutDown_;
  std::vector<uint8_t> input_;
  size_t at_ = 0;
  AtEnd atEnd_;
  bool shut_ = false;
};

}  // namespace fuzzsupport
