#include "codec/item_buffer.h"

#include <atomic>
#include <cstdlib>

namespace ptpclass {

namespace {
std::atomic<int> pendingAllocationFailures{0};

bool TakeAllocationFailure() {
  int left = pendingAllocationFailures.load();
  while (left > 0) {
    if (pendingAllocationFailures.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}
}  // namespace

ItemBuffer::ItemBuffer(size_t size)
    : data_(TakeAllocationFailure() ? nullptr : static_cast<uint8_t*>(std::calloc(size, 1))) {}

ItemBuffer::~ItemBuffer() { std::free(data_); }

void testing::FailItemAllocations(int count) { pendingAllocationFailures = count; }

}  // namespace ptpclass
