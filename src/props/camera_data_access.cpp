// The session-less doors to the camera-data library: model enumeration and the
// value query that every value read goes through.
#include "props/property_access.h"

namespace ptpclass {

int32_t CPTPClassImpl::EnumCamModelName(uintptr_t first, uintptr_t second) {
  if (fnEnumCamModelName == nullptr) return kNotLoaded;
  if (first == 0) return kBadArgument;
  return fnEnumCamModelName(first, second);
}

int32_t CPTPClassImpl::GetModelPropValue(const char* modelName, uint32_t code, void* buffer,
                                         const uint32_t* dependencyValues, uint32_t* size) {
  if (fnGetDevicePropValue == nullptr) return kNotLoaded;
  uint32_t reported = 0;
  const int32_t result = fnGetDevicePropValue(modelName, code, &reported, buffer, dependencyValues);
  if (size != nullptr) *size = reported;
  return result;
}

}  // namespace ptpclass
