// The descriptor the camera-data library holds for a named model, without a
// session or a camera.
#include <algorithm>

#include "codec/callback_protocol.h"
#include "codec/dataset_field.h"
#include "props/descriptor_walk.h"
#include "props/property_access.h"
#include "session/operation_scope.h"
#include "session/transaction_blocks.h"

namespace ptpclass {

int32_t CPTPClassImpl::GetModelPropDesc(const char* modelName, uint32_t code,
                                        CallerCallbacks* callbacks,
                                        const uint32_t* dependencyValues) {
  // No device is named, since the model comes from the caller; the results below are therefore
  // returned directly, without scope.Finish.
  OperationScope scope(state_, Slot::kGetModelPropDesc,
                       {.argumentsValid = HasItemCallbacks(callbacks)});
  if (scope.status() != kOk) return scope.status();
  const FnGetModelPropData describe = state_.companions.fnGetDevicePropDesc;
  uint32_t reported = 0;
  // Size query only. Whatever code the library fails with, the caller sees kLoadFailed.
  if (describe(modelName, code, &reported, nullptr, nullptr) != kOk) return kLoadFailed;
  ZeroedBuffer descriptor(reported);
  if (!descriptor) return kNoMemory;
  // Starts as the buffer size; the call may replace it with another figure.
  uint32_t filled = reported;
  if (describe(modelName, code, &filled, descriptor.data(), dependencyValues) != kOk) {
    return kLoadFailed;
  }

  CallbackSequence sequence(*callbacks);
  int32_t result = sequence.Begin(kBeginItems);
  if (result != kOk) return result;
  // The walk is held to the allocation: filled 300 with reported 256 walks 256 bytes. The null
  // source takes CurrentValue from the descriptor, as there is no camera to ask.
  result = WalkDescriptor(state_.converter, *callbacks, descriptor.data(),
                          std::min(filled, reported), kLibraryLayout, nullptr);
  return sequence.End(result);
}

}  // namespace ptpclass
