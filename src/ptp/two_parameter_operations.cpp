// The standard operations that carry two parameters and no data: one table,
// one body.
#include "frame/ptpclass_impl.h"
#include "session/no_data_operation.h"

namespace ptpclass {
namespace {

enum class TwoParameterOperation { kDeleteObject, kInitiateCapture, kFormatStore, kSetObjectProtection };

// Parameter 1 is a u32; parameter 2 is a 16-bit code in a 32-bit argument.
constexpr uint16_t kTwoParameterOpcodes[] = {
    /* DeleteObject        (object, format)     */ 0x100B,
    /* InitiateCapture     (storage, format)    */ 0x100E,
    /* FormatStore         (storage, fs format) */ 0x100F,
    /* SetObjectProtection (object, protection) */ 0x1012,
};

int32_t RunTwoParameterOperation(CPTPClassImpl& impl, TwoParameterOperation operation,
                                 uint32_t device, uint32_t parameter1, uint32_t parameter2) {
  return RunNoDataOperation(impl, device, kTwoParameterOpcodes[static_cast<int>(operation)],
                            {parameter1, parameter2 & 0xFFFF});
}

}  // namespace

int32_t CPTPClassImpl::DeleteObject(uint32_t device, uint32_t object, uint32_t format) {
  return RunTwoParameterOperation(*this, TwoParameterOperation::kDeleteObject, device, object,
                                  format);
}

int32_t CPTPClassImpl::InitiateCapture(uint32_t device, uint32_t storageId, uint32_t format) {
  return RunTwoParameterOperation(*this, TwoParameterOperation::kInitiateCapture, device,
                                  storageId, format);
}

int32_t CPTPClassImpl::FormatStore(uint32_t device, uint32_t storageId, uint32_t filesystemFormat) {
  return RunTwoParameterOperation(*this, TwoParameterOperation::kFormatStore, device, storageId,
                                  filesystemFormat);
}

int32_t CPTPClassImpl::SetObjectProtection(uint32_t device, uint32_t object, uint32_t protection) {
  return RunTwoParameterOperation(*this, TwoParameterOperation::kSetObjectProtection, device,
                                  object, protection);
}

}  // namespace ptpclass
