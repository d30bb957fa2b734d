// The transfer limits and model name that the session settled at open.
#include <cstring>

#include "props/property_access.h"
#include "session/operation_scope.h"

namespace ptpclass {

int32_t CPTPClassImpl::GetSessionPropValue(uint32_t device, uint32_t code, void* out) {
  OperationScope scope(state_, Slot::kGetSessionPropValue,
                       {.device = device, .argumentsValid = out != nullptr});
  if (scope.status() != kOk) return scope.status();
  const SessionRecord& record = scope.record();
  switch (PropertyCode(code)) {
    case 0xD02E:
      std::memcpy(out, &record.maxReadSize, sizeof record.maxReadSize);
      return kOk;
    case 0xD02F:
      std::memcpy(out, &record.maxWriteSize, sizeof record.maxWriteSize);
      return kOk;
    case 0xD032: {
      const size_t length = strnlen(record.modelName, kModelNameSize - 1);
      std::memcpy(out, record.modelName, length);
      static_cast<char*>(out)[length] = '\0';
      return kOk;
    }
    default:
      return kBadArgument;
  }
}

}  // namespace ptpclass
