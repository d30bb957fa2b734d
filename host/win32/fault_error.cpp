// What a failing call reports on Windows. No shared record: each copy of
// the layer counts on its own here.
#include <winsock2.h>
#include <windows.h>

#include "../common/fault_point.h"

namespace host::detail {

void SetInjectedError(HostCall call) {
  static const DWORD kErrors[] = {
      ERROR_ACCESS_DENIED, ERROR_DISK_FULL,   ERROR_READ_FAULT, ERROR_DISK_FULL,
      ERROR_WRITE_FAULT,   ERROR_READ_FAULT,  ERROR_WRITE_FAULT, ERROR_LOCK_VIOLATION,
      ERROR_READ_FAULT,    ERROR_WRITE_FAULT, ERROR_ACCESS_DENIED, ERROR_DISK_FULL,
      ERROR_ACCESS_DENIED, WSAECONNREFUSED,   WSAEADDRINUSE,    WSAEMFILE,
      WSAECONNRESET,       WSAECONNRESET,     WSAENOBUFS,       ERROR_TOO_MANY_OPEN_FILES,
      ERROR_NOT_ENOUGH_MEMORY};
  static_assert(sizeof kErrors / sizeof kErrors[0] == size_t(HostCall::kCount));
  const DWORD error = kErrors[size_t(call)];
  if (call >= HostCall::kConnect && call <= HostCall::kWait) {
    WSASetLastError(int(error));
  } else {
    SetLastError(error);
  }
}

void* MapFaultRecord(const char*, size_t) { return nullptr; }

}  // namespace host::detail
