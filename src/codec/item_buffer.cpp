#include "codec/item_buffer.h"

#include "platform/allocation.h"

namespace ptpclass {

ItemBuffer::ItemBuffer(size_t size)
    : data_(static_cast<uint8_t*>(platform::AllocateZeroed(size, 1))) {}

ItemBuffer::~ItemBuffer() { platform::Free(data_); }

}  // namespace ptpclass
