#include "byte_stream.h"

namespace ptpip {

IoStatus SocketStream::ReceiveWaiting(void* data, size_t size, size_t* received) {
  return RecvWaiting(socket_.fd(), data, size, received);
}

IoStatus SocketStream::WaitReadable(Millis timeout) {
  return ptpip::WaitReadable(socket_.fd(), timeout);
}

int SocketStream::WaitEither(const host::Waker& waker, Millis timeout) {
  return host::WaitEither(socket_.fd(), waker, timeout);
}

IoStatus SocketStream::Send(const host::IoSlice* slices, int count, Millis timeout, bool more) {
  return SendAll(socket_.fd(), slices, count, timeout, more);
}

IoStatus SocketStream::SendFile(intptr_t file, uint64_t offset, uint64_t size, Millis timeout) {
  return SendFileAll(socket_.fd(), file, offset, size, timeout);
}

bool SocketStream::PeerHasClosed() { return socket_.valid() && host::PeerHasClosed(socket_.fd()); }

void SocketStream::Shutdown() { socket_.Shutdown(); }

}  // namespace ptpip
