// Results of the transport's functions, by the names the transport's code
// uses; codes, identifiers and words are in ptpclass/results.h. A PTP
// response other than OK comes back as the response code itself.
#pragma once

#include <cstdint>

#include "ptpclass/results.h"

namespace brelm {

enum TransportResult : int32_t {
  kOk = ptpclass::kOk,
  kNoSuchSession = ptpclass::kTransportNoSession,
  kBadArgument = ptpclass::kTransportBadArgument,
  kDataTooLarge = ptpclass::kTransportDataTooLarge,
  kLinkFailure = ptpclass::kTransportLinkFailure,
  kNoMemory = ptpclass::kTransportNoMemory,
  kNoSuchCamera = ptpclass::kTransportNoSuchCamera,
  kNotSupported = ptpclass::kTransportNotSupported,
  kBufferTooSmall = ptpclass::kTransportBufferTooSmall,
  kNothingCaptured = ptpclass::kTransportNothingCaptured,
  kFileError = ptpclass::kTransportFileError,
  kCameraBusy = ptpclass::kTransportCameraBusy,
  kCameraRefused = ptpclass::kTransportCameraRefused,
  kNoAnswer = ptpclass::kTransportNoAnswer,
  kUsbUnavailable = ptpclass::kTransportUsbUnavailable,
};

}  // namespace brelm
