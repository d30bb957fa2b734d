// The standard operations that carry two parameters and no data: one table,
// one body.
#include "frame/ptpclass_impl.h"
#include "session/no_data_operation.h"

namespace ptpclass {
namespace {

struct TwoParameterOperation {
  Slot slot;
  uint16_t opcode;
};

// Parameter 1 is a u32; parameter 2 is a 16-bit code in a 32-bit argument.
constexpr TwoParameterOperation kDeleteObject{Slot::kDeleteObject, 0x100B};  // object, format
constexpr TwoParameterOperation kInitiateCapture{Slot::kInitiateCapture,
                                                 0x100E};                  // storage, format
constexpr TwoParameterOperation kFormatStore{Slot::kFormatStore, 0x100F};  // storage, fs format
constexpr TwoParameterOperation kSetObjectProtection{Slot::kSetObjectProtection,
                                                     0x1012};  // object, protection

int32_t RunTwoParameterOperation(LibraryState& state, const TwoParameterOperation& operation,
                                 uint32_t device, uint32_t parameter1, uint32_t parameter2) {
  return RunNoDataOperation(state, operation.slot, device, operation.opcode,
                            {parameter1, parameter2 & 0xFFFF});
}

}  // namespace

int32_t CPTPClassImpl::DeleteObject(uint32_t device, uint32_t object, uint32_t format) {
  return RunTwoParameterOperation(state_, kDeleteObject, device, object, format);
}

int32_t CPTPClassImpl::InitiateCapture(uint32_t device, uint32_t storageId, uint32_t format) {
  return RunTwoParameterOperation(state_, kInitiateCapture, device, storageId, format);
}

int32_t CPTPClassImpl::FormatStore(uint32_t device, uint32_t storageId, uint32_t filesystemFormat) {
  return RunTwoParameterOperation(state_, kFormatStore, device, storageId, filesystemFormat);
}

int32_t CPTPClassImpl::SetObjectProtection(uint32_t device, uint32_t object, uint32_t protection) {
  return RunTwoParameterOperation(state_, kSetObjectProtection, device, object, protection);
}

}  // namespace ptpclass
