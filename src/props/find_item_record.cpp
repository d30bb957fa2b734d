// Search over a caller's buffer of ItemRecords laid end to end.
#include <cstring>

#include "frame/ptpclass_impl.h"
#include "session/operation_scope.h"

namespace ptpclass {

int32_t CPTPClassImpl::FindItemRecord(uint32_t tag, const void* records, uint32_t length,
                                      uint32_t n, const void** found) {
  OperationScope scope(state_, Slot::kFindItemRecord,
                       {.argumentsValid = records != nullptr && found != nullptr});
  if (scope.status() != kOk) return scope.status();
  const auto* bytes = static_cast<const uint8_t*>(records);
  // 64 bits: a record's claimed size cannot wrap the walk back into the buffer.
  uint64_t offset = 0;
  while (offset + kItemHeaderSize <= length) {
    ItemRecord header;
    std::memcpy(&header, bytes + offset, sizeof header);
    if (header.tag == tag) {
      if (n == 0) {
        *found = bytes + offset;
        return kOk;
      }
      --n;
    }
    offset += kItemHeaderSize + uint64_t{header.count} * header.elementSize;
  }
  return kBadArgument;
}

}  // namespace ptpclass
