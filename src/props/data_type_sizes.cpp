// The sizes of a PTP data type, as the codec knows them.
#include "codec/data_types.h"
#include "frame/ptpclass_impl.h"

namespace ptpclass {

int32_t CPTPClassImpl::GetDataTypeSizes(uint32_t dataType, uint32_t* prefixSize,
                                        uint32_t* elementSize) {
  return LookUpDataType(dataType, prefixSize, elementSize);
}

}  // namespace ptpclass
