// The one way a command fails: a message in words, the library result behind
// it (0 when the failure is ptpctl's own) and the process exit status. ptpctl
// reaches cameras through the public wrapper alone; its results become
// ToolErrors here and nowhere else.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "ptpclass/camera.hpp"

namespace ptpctl {

namespace sdk = ptpclass::sdk;

enum ExitStatus : int {
  kExitOk = 0,
  kExitCameraError = 1,  // the library or the camera reported a failure
  kExitUsage = 2,        // bad arguments
  kExitLocalFile = 3,    // a local file exists, or cannot be read or written
  kExitNotFound = 4,     // no camera, or no such object or property on it
  kExitBusy = 5,         // the camera is in use by another program
  kExitCameraGone = 6,   // the camera stopped answering and did not come back
  kExitCancelled = 130,  // Ctrl-C, as a shell reports SIGINT
};

// The message, ending with "run `ptpctl doctor`" when the failure is one the
// doctor explains: a link failure, no camera found, the camera in use, no
// camera answering at an address.
std::string WithDoctorHint(int status, const std::string& message, int32_t result);
std::string WithoutDoctorHint(const std::string& message);

class ToolError : public std::runtime_error {
 public:
  ToolError(ExitStatus status, const std::string& message, int32_t result = 0)
      : std::runtime_error(WithDoctorHint(status, message, result)), status_(status), result_(result) {}
  ExitStatus status() const { return status_; }
  int32_t result() const { return result_; }

 private:
  ExitStatus status_;
  int32_t result_;
};

// The exit status the process ends with for e: a cancel reports its signal.
int ExitStatusOf(const ToolError& e);
// {"message", "name", "exitStatus"} and, for a failure the library or the
// camera reported, its "result" code. Names come from one list (see
// ErrorName) and are the same in every command.
nlohmann::json ErrorJson(const ToolError& e);
// "usage", "not_found", "ptp_0x2009", "transport_camera_busy", ...
std::string ErrorName(const ToolError& e);

// Throws a ToolError naming what failed and why when result is not 0.
// "reading the object list" + 2 -> "reading the object list failed: the camera is busy ..."
void CheckResult(int32_t result, const std::string& what);

// The value of a wrapper call, or its failure as CheckResult throws it.
template <typename T>
T Take(sdk::Result<T>&& result, const std::string& what) {
  CheckResult(result.code(), what);
  return std::move(*result);
}
inline void Take(sdk::Result<void>&& result, const std::string& what) { CheckResult(result.code(), what); }

// A wait for the camera's lock that ptpctl ended itself fails with the
// library's "lock not obtained"; the lock watch that ended it tells why
// (true and the message once it gave up). The watch registers itself, so
// this file needs nothing of it.
using LockWaitVerdict = bool (*)(std::string* message);
void SetLockWaitVerdict(LockWaitVerdict verdict);

}  // namespace ptpctl
