#include "text/result_names.h"

namespace ptpctl {
namespace {

std::string& CameraAddress() {
  static std::string address;
  return address;
}

}  // namespace

void SetCameraAddress(const std::string& address) { CameraAddress() = address; }

bool IsToolResult(int32_t result) {
  const ptpclass::ResultEntry* entry = ptpclass::FindResult(result);
  return entry && entry->kind == ptpclass::ResultKind::kCallbackStop;
}

std::string PtpResponseName(uint16_t code) {
  const ptpclass::ResultEntry* entry = ptpclass::FindResult(code);
  return entry && entry->kind == ptpclass::ResultKind::kPtpResponse ? entry->words : std::string();
}

std::string DescribeResult(int32_t result) {
  if (result == kNoCameraAnswers && !CameraAddress().empty()) {
    return std::string(ptpclass::FindResult(result)->words) + " at " + CameraAddress() +
           " (is it switched on, in PTP/IP mode and reachable?) [" + ptpclass::ResultTag(result) + "]";
  }
  return ptpclass::ResultMessage(result);
}

std::string ResultIdentifier(int32_t result) { return ptpclass::ResultName(result); }

}  // namespace ptpctl
