// Object counts and object handle lists of a storage.
#include "codec/callback_protocol.h"
#include "frame/ptpclass_impl.h"
#include "ptp/id_list.h"
#include "session/no_data_operation.h"
#include "session/operation_scope.h"
#include "ptpcore/operation_codes.h"

namespace ptpclass {
namespace {
constexpr IdListRead kObjectHandles{0x1007, 0x10070000};
}  // namespace

int32_t CPTPClassImpl::GetNumObjects(uint32_t device, uint32_t storageId, uint32_t format,
                                     uint32_t parent, uint32_t* count) {
  if (count == nullptr) return kBadArgument;
  uint32_t responseParams[5] = {};
  const int32_t result = RunNoDataOperation(state_, Slot::kGetNumObjects, device, ptpcore::op::kGetNumObjects,
                                            {storageId, format & 0xFFFF, parent}, responseParams);
  // Written whatever the result: 0 when no response came.
  *count = responseParams[0];
  return result;
}

int32_t CPTPClassImpl::GetObjectHandles(uint32_t device, uint32_t storageId, uint32_t format,
                                        uint32_t parent, CallerCallbacks* callbacks) {
  OperationScope scope(
      state_, Slot::kGetObjectHandles,
      {.device = device, .argumentsValid = device != 0 && HasItemCallbacks(callbacks)});
  if (scope.status() != kOk) return scope.status();
  return ReadIdList(state_, scope, kObjectHandles, {storageId, format & 0xFFFF, parent}, callbacks);
}

}  // namespace ptpclass
