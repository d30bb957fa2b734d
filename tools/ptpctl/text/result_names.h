// Words for every result a library call can return: the library's own codes,
// the PTP response codes the transport passes through, the transport's own
// failures, and the codes ptpctl's callbacks store to stop an operation.
#pragma once

#include <cstdint>
#include <string>

namespace ptpctl {

// Stored by ptpctl's callbacks; chosen far from every library, PTP and
// transport code so a result names its cause without doubt.
inline constexpr int32_t kCancelledByUser = 0x7F000001;
inline constexpr int32_t kLocalWriteFailed = 0x7F000002;
inline constexpr int32_t kLocalReadFailed = 0x7F000003;
inline constexpr int32_t kCallbackFailed = 0x7F000004;

// The transport's connection failures, each with its own exit status.
inline constexpr int32_t kCameraBusy = 0x1000B;       // PTP/IP Init Fail: busy
inline constexpr int32_t kCameraRefused = 0x1000C;    // PTP/IP Init Fail: any other reason
inline constexpr int32_t kNoCameraAnswers = 0x1000D;  // connection refused or timed out

// The address the user gave for the camera (host:port), named when no
// camera answers there.
void SetCameraAddress(const std::string& address);

// True for the codes above, which never leave ptpctl.
inline bool IsToolResult(int32_t result) { return (uint32_t(result) & 0xFF000000u) == 0x7F000000u; }

// "the camera is busy (device lock not obtained) [result 2]"
std::string DescribeResult(int32_t result);
// A short identifier for scripts: "lock_or_data", "ptp_0x2009", ...
std::string ResultIdentifier(int32_t result);
// The name of a PTP response code, empty when unknown.
std::string PtpResponseName(uint16_t code);

}  // namespace ptpctl
