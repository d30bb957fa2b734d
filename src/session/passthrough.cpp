// Direct use of the transport for an open session: a caller-built command and
// the transport's own object-list maintenance, each under the camera's lock.
#include "frame/ptpclass_impl.h"
#include "session/operation_scope.h"

namespace ptpclass {
namespace {

// The two object-list functions share one body; only the pointer differs.
int32_t ForwardObjectList(LibraryState& state, Slot slot, FnObjectList forward, uint32_t device,
                          uintptr_t value) {
  OperationScope scope(state, slot, {.device = device});
  if (scope.status() != kOk) return scope.status();
  return scope.Finish(forward(device, value));
}

}  // namespace

int32_t CPTPClassImpl::SendRawCommand(uint32_t device, PtpCommandBlock* command, uint32_t size,
                                      PtpResponseBlock* response, uint32_t capacity,
                                      uint32_t* received) {
  // The blocks go to the transport as the caller built them; they must at
  // least hold their headers.
  OperationScope scope(
      state_, Slot::kSendRawCommand,
      {.device = device,
       .argumentsValid = device != 0 && command != nullptr && response != nullptr &&
                         received != nullptr && size >= kCommandHeaderSize &&
                         capacity >= kResponseHeaderSize});
  if (scope.status() != kOk) return scope.status();
  // Nothing is stamped and the session's transaction id stays where it is.
  return scope.Finish(
      state_.companions.fnSendCommand(device, command, size, response, capacity, received));
}

int32_t CPTPClassImpl::GetObjectListStatus(uint32_t device, uintptr_t value) {
  return ForwardObjectList(state_, Slot::kGetObjectListStatus,
                           state_.companions.fnGetObjectListStatus, device, value);
}

int32_t CPTPClassImpl::RebuildObjectList(uint32_t device, uintptr_t value) {
  return ForwardObjectList(state_, Slot::kRebuildObjectList, state_.companions.fnRebuildObjectList,
                           device, value);
}

}  // namespace ptpclass
