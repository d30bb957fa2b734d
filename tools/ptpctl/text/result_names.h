// Words and script identifiers for every result a library call can return,
// read from the results table (ptpclass/results.h) through the wrapper, with
// what only ptpctl adds: the camera's address when no camera answers there.
#pragma once

#include <cstdint>
#include <string>

#include "ptpclass/results.h"

namespace ptpctl {

// Stored by ptpctl's callbacks to stop an operation (the wrapper's codes).
inline constexpr int32_t kCancelledByUser = ptpclass::kCancelled;
using ptpclass::kCallbackFailed;
using ptpclass::kLocalReadFailed;
using ptpclass::kLocalWriteFailed;

// The transport's connection failures, each with its own exit status.
inline constexpr int32_t kCameraBusy = ptpclass::kTransportCameraBusy;
inline constexpr int32_t kCameraRefused = ptpclass::kTransportCameraRefused;
inline constexpr int32_t kNoCameraAnswers = ptpclass::kTransportNoAnswer;

// The address the user gave for the camera (host:port), named when no
// camera answers there.
void SetCameraAddress(const std::string& address);

// True for the codes above that ptpctl's callbacks store, which never leave ptpctl.
bool IsToolResult(int32_t result);

// "the camera is busy or answered too little (...) [result 2]"
std::string DescribeResult(int32_t result);
// A short identifier for scripts: "lock_or_data", "ptp_0x2009", ...
std::string ResultIdentifier(int32_t result);
// The name of a PTP response code, empty when unknown.
std::string PtpResponseName(uint16_t code);

}  // namespace ptpctl
