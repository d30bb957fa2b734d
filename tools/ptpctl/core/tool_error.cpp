/*
 * Turns library results into ToolErrors and gives them their hint, name, JSON form and exit
 * status. CheckResult returns on 0 and otherwise picks an exit status and throws; the ToolError
 * constructor then passes the message through WithDoctorHint. A lock watch hands in its verdict
 * function through SetLockWaitVerdict, and CheckResult asks it when a lock was not obtained.
 */
#include "core/tool_error.h"

#include <atomic>

#include "core/cancel.h"
#include "text/output.h"
#include "text/result_names.h"

namespace ptpctl {
namespace {

constexpr int32_t kLockNotObtained = 2;
// Null until a lock watch registers. Unless the user cancelled, result 2 then ends as an ordinary
// camera error with exit status 1.
std::atomic<LockWaitVerdict> lockWaitVerdict{nullptr};

constexpr char kDoctorHint[] = " (run `ptpctl doctor`)";
constexpr char kNoCameraFound[] = "no camera found";

}  // namespace

std::string WithDoctorHint(int status, const std::string& message, int32_t result) {
  const bool explained = status == kExitBusy || result == kLockNotObtained ||
                         result == ptpclass::kTransportLinkFailure || result == kCameraBusy ||
                         result == kNoCameraAnswers || message.rfind(kNoCameraFound, 0) == 0;
  // Looking for the hint first keeps a message that is thrown again in a new ToolError from
  // getting it twice.
  if (!explained || status == kExitCancelled || message.find(kDoctorHint) != std::string::npos) return message;
  return message + kDoctorHint;
}

std::string WithoutDoctorHint(const std::string& message) {
  const std::string hint = kDoctorHint;
  if (message.size() >= hint.size() && message.compare(message.size() - hint.size(), hint.size(), hint) == 0) {
    return message.substr(0, message.size() - hint.size());
  }
  return message;
}

int ExitStatusOf(const ToolError& e) {
  return e.status() == kExitCancelled ? CancelExitStatus() : int(e.status());
}

std::string ErrorName(const ToolError& e) {
  // A result code gives the more exact name, so the names by status serve errors with result 0.
  if (e.result() != 0) return ResultIdentifier(e.result());
  switch (e.status()) {
    case kExitUsage: return "usage";
    case kExitLocalFile: return "local_file";
    case kExitNotFound: return "not_found";
    case kExitCancelled: return "cancelled";
    case kExitBusy: return "camera_busy";
    case kExitCameraGone: return "camera_gone";
    default: return "failed";
  }
}

nlohmann::json ErrorJson(const ToolError& e) {
  nlohmann::json j = {{"message", Printable(e.what())}, {"name", ErrorName(e)}, {"exitStatus", ExitStatusOf(e)}};
  // ptpctl's own stop codes are internal: their name says it all.
  if (e.result() != 0 && !IsToolResult(e.result())) j["result"] = e.result();
  return j;
}

void SetLockWaitVerdict(LockWaitVerdict verdict) { lockWaitVerdict = verdict; }

void CheckResult(int32_t result, const std::string& what) {
  if (result == 0) return;
  // A wait for the camera's lock that ptpctl ended itself (result 2).
  std::string busy;
  // The cancel is tested before the verdict: Ctrl-C during a lock wait must end as cancelled, not
  // as a busy camera.
  if (result == kLockNotObtained && CancelRequested()) throw ToolError(kExitCancelled, what + " was cancelled", kCancelledByUser);
  // This error carries result 0, so ErrorName gives "camera_busy" and ErrorJson leaves out
  // "result".
  if (result == kLockNotObtained && lockWaitVerdict.load() != nullptr && lockWaitVerdict.load()(&busy)) throw ToolError(kExitBusy, busy);
  ExitStatus status = kExitCameraError;
  if (result == kCancelledByUser) status = kExitCancelled;
  if (result == kLocalWriteFailed || result == kLocalReadFailed) status = kExitLocalFile;
  if (result == kCameraBusy) status = kExitBusy;
  if (result == kNoCameraAnswers) status = kExitNotFound;
  if (result == ptpclass::kCameraGone) status = kExitCameraGone;
  throw ToolError(status, what + " failed: " + DescribeResult(result), result);
}

}  // namespace ptpctl
