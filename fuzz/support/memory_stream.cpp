/*
 * Plays the peer of a PTP/IP connection from a byte vector: reads move at_ forward through input_,
 * and what is sent goes to onSent. Once input_ is used up, atEnd_ decides whether the reader sees
 * a close or a time-out. Shutdown overrides both, even with bytes unread, and wakes a reader
 * waiting without limit. mutex_ guards at_ and shut_.
 */
#include "memory_stream.h"

#include <unistd.h>

#include <cstring>

namespace fuzzsupport {

using ptpip::IoStatus;

IoStatus MemoryStream::ReceiveWaiting(void* data, size_t size, size_t* received) {
  std::lock_guard<std::mutex> lock(mutex_);
  *received = 0;
  if (shut_) return IoStatus::kClosed;
  if (at_ == input_.size()) return atEnd_ == AtEnd::kClosed ? IoStatus::kClosed : IoStatus::kTimeout;
  // With 10 bytes of input and at_ at 8, a request for 4 gets 2.
  const size_t n = size < input_.size() - at_ ? size : input_.size() - at_;
  std::memcpy(data, input_.data() + at_, n);
  at_ += n;
  *received = n;
  return IoStatus::kOk;
}

IoStatus MemoryStream::WaitReadable(ptpip::Millis timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (ReadableLocked()) return IoStatus::kOk;
  if (timeout >= 0) return IoStatus::kTimeout;  // the peer's silence outlasted the limit
  // Only Shutdown ends this wait; after kOk the caller's ReceiveWaiting reports kClosed.
  shutDown_.wait(lock, [this] { return shut_; });
  return IoStatus::kOk;
}

int MemoryStream::WaitEither(const host::Waker& waker, ptpip::Millis timeout) {
  for (;;) {
    {
      // Shutdown signals shutDown_, not the waker, so the stream is looked at again before each
      // short wait.
      std::lock_guard<std::mutex> lock(mutex_);
      if (ReadableLocked()) return 1;
    }
    // No descriptor of its own: the waker alone, looking at the stream now and then.
    int woken = host::WaitEither(host::kNoSocket, waker, timeout >= 0 && timeout < 10 ? timeout : 10);
    if (woken != 0) return woken;
    if (timeout >= 0 && timeout < 10) return 0;
  }
}

IoStatus MemoryStream::Send(const host::IoSlice* slices, int count, ptpip::Millis, bool) {
  {
    // Released before onSent runs, since the callback may block or call back into this stream.
    std::lock_guard<std::mutex> lock(mutex_);
    if (shut_) return IoStatus::kClosed;
  }
  if (onSent) {
    for (int i = 0; i < count; ++i) onSent(static_cast<const uint8_t*>(slices[i].data), slices[i].size);
  }
  return IoStatus::kOk;
}

IoStatus MemoryStream::SendFile(intptr_t file, uint64_t offset, uint64_t size, ptpip::Millis timeout) {
  uint8_t piece[65536];
  while (size > 0) {
    const size_t want = size < sizeof piece ? size_t(size) : sizeof piece;
    const ssize_t got = ::pread(int(file), piece, want, off_t(offset));
    // A file that ends before size bytes is an error too, so a short body is not reported as kOk.
    if (got <= 0) return IoStatus::kError;
    host::IoSlice slice{piece, size_t(got)};
    IoStatus s = Send(&slice, 1, timeout, false);
    if (s != IoStatus::kOk) return s;
    offset += uint64_t(got);
    size -= uint64_t(got);
  }
  return IoStatus::kOk;
}

bool MemoryStream::PeerHasClosed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return shut_ || (at_ == input_.size() && atEnd_ == AtEnd::kClosed);
}

void MemoryStream::Shutdown() {
  std::lock_guard<std::mutex> lock(mutex_);
  shut_ = true;
  shutDown_.notify_all();
}

}  // namespace fuzzsupport
