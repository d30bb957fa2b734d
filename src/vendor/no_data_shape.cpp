// Vendor operations without a data phase, some handing back response params.
#include <cstring>

#include "vendor/vendor_operation.h"

namespace ptpclass::vendor {

int32_t RunNoData(CPTPClassImpl& impl, uint32_t device, const VendorOperation& op,
                  std::initializer_list<uint32_t> values, std::initializer_list<uint32_t*> outs) {
  for (const uint32_t* out : outs) {
    if (out == nullptr) return kBadArgument;
  }
  // Header plus the one spare byte each block carries; zeroed, so a call that
  // got no response hands back zeros.
  alignas(8) uint8_t commandBytes[kCommandHeaderSize + 1] = {};
  alignas(8) uint8_t responseBytes[kResponseHeaderSize + 1] = {};
  auto* command = reinterpret_cast<PtpCommandBlock*>(commandBytes);
  FillCommand(command, op, values);
  uint32_t received = 0;
  const int32_t result = impl.RunLockedTransaction(
      device, command, 0, reinterpret_cast<PtpResponseBlock*>(responseBytes), 0, &received);

  const bool handBack = op.handBack == HandBack::kResponseParams ||
                        (op.handBack == HandBack::kResponseParamsOnSuccess && result == kOk);
  if (handBack) {
    PtpResponseBlock response;
    std::memcpy(&response, responseBytes, sizeof response);
    size_t i = 0;
    for (uint32_t* out : outs) {
      if (i < 5) *out = response.params[i++];
    }
  }
  return result;
}

}  // namespace ptpclass::vendor
