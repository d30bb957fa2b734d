#include "ptpcore/ptp_operation.h"

namespace ptpcore {

OperationRequest Bounded(const OperationRequest& request) {
  OperationRequest out = request;
  out.paramCount = CarriedParams(request.paramCount);
  for (uint32_t i = out.paramCount; i < kMaxOperationParams; ++i) out.params[i] = 0;
  return out;
}

OperationResponse MakeResponse(uint16_t code, std::initializer_list<uint32_t> params) {
  OperationResponse r;
  r.code = code;
  for (uint32_t p : params) {
    if (r.paramCount == kMaxOperationParams) break;
    r.params[r.paramCount++] = p;
  }
  return r;
}

}  // namespace ptpcore
