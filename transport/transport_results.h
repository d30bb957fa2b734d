// Results of the transport's functions. A PTP response other than OK comes
// back as the response code itself (0x2002-0x2FFF); the transport's own
// failures lie above 0xFFFF so they never meet a PTP code or a library code.
#pragma once

#include <cstdint>

namespace brelm {

enum TransportResult : int32_t {
  kOk = 0,
  kNoSuchSession = 0x10001,   // the handle names no open session
  kBadArgument = 0x10002,     // null pointer, size below a header, bad phase
  kDataTooLarge = 0x10003,    // the data phase is larger than the response capacity
  kLinkFailure = 0x10004,     // the link or the camera's storage failed mid-transfer
  kNoMemory = 0x10005,
  kNoSuchCamera = 0x10006,    // the entry matches no listed camera
  kNotSupported = 0x10007,    // unknown setting id or release-control selector
  kBufferTooSmall = 0x10008,  // the caller's buffer cannot hold the data; size reported
  kNothingCaptured = 0x10009, // released data asked for before any release
  kFileError = 0x1000A,       // a host file to upload could not be read
  kCameraBusy = 0x1000B,      // a network camera serves another initiator (Init Fail, busy)
  kCameraRefused = 0x1000C,   // a network camera refused us (Init Fail, another reason)
  kNoAnswer = 0x1000D,        // no camera answers at the address: refused or timed out
  kUsbUnavailable = 0x1000E,  // a USB camera asked for on a host the transport reaches none on
};

}  // namespace brelm
