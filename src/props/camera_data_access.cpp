// The session-less doors to the camera-data library: model enumeration and the
// value query that every value read goes through.
#include "props/property_access.h"
#include "session/operation_scope.h"

namespace ptpclass {

int32_t CPTPClassImpl::EnumCamModelName(uintptr_t first, uintptr_t second) {
  OperationScope scope(state_, Slot::kEnumCamModelName, {.argumentsValid = first != 0});
  if (scope.status() != kOk) return scope.status();
  return state_.companions.fnEnumCamModelName(first, second);
}

int32_t CPTPClassImpl::GetModelPropValue(const char* modelName, uint32_t code, void* buffer,
                                         const uint32_t* dependencyValues, uint32_t* size) {
  OperationScope scope(state_, Slot::kGetModelPropValue, {});
  if (scope.status() != kOk) return scope.status();
  uint32_t reported = 0;
  const int32_t result =
      state_.companions.fnGetDevicePropValue(modelName, code, &reported, buffer, dependencyValues);
  if (size != nullptr) *size = reported;
  return result;
}

}  // namespace ptpclass
