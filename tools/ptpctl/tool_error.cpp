#include "tool_error.h"

#include "result_names.h"

namespace ptpctl {

void CheckResult(int32_t result, const std::string& what) {
  if (result == 0) return;
  ExitStatus status = kExitCameraError;
  if (result == kCancelledByUser) status = kExitCancelled;
  if (result == kLocalWriteFailed || result == kLocalReadFailed) status = kExitLocalFile;
  throw ToolError(status, what + " failed: " + DescribeResult(result), result);
}

}  // namespace ptpctl
