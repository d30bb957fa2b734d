// Vendor operations without a data phase, some handing back response params.
#include "session/no_data_operation.h"
#include "vendor/vendor_operation.h"

namespace ptpclass::vendor {

int32_t RunNoData(LibraryState& state, uint32_t device, const VendorOperation& op,
                  std::initializer_list<uint32_t> values, std::initializer_list<uint32_t*> outs) {
  for (const uint32_t* out : outs) {
    if (out == nullptr) return kBadArgument;
  }
  PtpCommandBlock command;
  FillCommand(&command, op, values);
  uint32_t responseParams[5] = {};
  const int32_t result = RunNoDataCommand(state, op.slot, device, command, responseParams);

  const bool handBack = op.handBack == HandBack::kResponseParams ||
                        (op.handBack == HandBack::kResponseParamsOnSuccess && result == kOk);
  if (handBack) {
    size_t i = 0;
    for (uint32_t* out : outs) {
      if (i < 5) *out = responseParams[i++];
    }
  }
  return result;
}

}  // namespace ptpclass::vendor
