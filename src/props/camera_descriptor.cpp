// The camera's own descriptor of a property (0x1014), read under the lock the
// caller holds; every such read teaches the session the property's data type.
#include "ptpcore/dataset_reader.h"
#include "props/property_access.h"
#include "session/transaction.h"
#include "ptpcore/operation_codes.h"

namespace ptpclass {

int32_t ReadCameraDescriptor(LibraryState& state, const SessionRecord& record, uint32_t code,
                             ResponseBlock& response, uint32_t* dataBytes) {
  CommandBlock command;
  if (!command.ok()) return kNoMemory;
  command.Set(ptpcore::op::kGetDevicePropDesc, {PropertyCode(code)}, kPhaseRead);
  uint32_t received = 0;
  const int32_t result = RunTransaction(state, record.deviceHandle, command.header(), 0,
                                        response.header(), response.dataCapacity(), &received);
  if (result != kOk) return result;
  const uint32_t bytes = response.DataReceived(received);
  if (bytes == 0) return kLockOrData;
  uint16_t dataType = 0;
  if (!ptpcore::DatasetReader(response.data(), bytes).PeekAt(kDescriptorDataTypeOffset, &dataType)) {
    return kLockOrData;
  }
  const int32_t cached = CachePropType(record.propTypeCache, code, dataType);
  if (cached != kOk) return cached;
  *dataBytes = bytes;
  return kOk;
}

}  // namespace ptpclass
