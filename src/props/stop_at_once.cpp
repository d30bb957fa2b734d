// Whether a chunked read on this camera may stop as soon as the caller
// cancels: said by the capability word, else by bit 30 of function-map entry 0.
#include "props/property_access.h"
#include "session/open_reads.h"

namespace ptpclass {
namespace {
constexpr uint32_t kCapabilityStopsAtOnce = 0x00100000;
constexpr uint32_t kEntryStopsAtOnce = 0x40000000;
}  // namespace

int32_t DetectStopAtOnce(CPTPClassImpl& impl, uint32_t device, uint32_t capabilityWord,
                         uint16_t* flag) {
  if (flag == nullptr) return kBadArgument;
  if ((capabilityWord & kCapabilityStopsAtOnce) != 0) {
    *flag = 1;
    return kOk;
  }
  *flag = 0;
  uint32_t size = 0;
  int32_t result = AccessSettingsBlock(impl, device, nullptr, &size, /*callerHoldsLock=*/true);
  if (result != kOk) return result;
  ZeroedBuffer block(size_t{size} + 1);
  if (!block) return kNoMemory;
  result = AccessSettingsBlock(impl, device, block.data(), &size, /*callerHoldsLock=*/true);
  if (result != kOk) return result;
  uint16_t present = 0;
  uint32_t value = 0;
  if (impl.GetFunctionMapEntry(device, 0, &present, &value) == kOk && present == 1 &&
      (value & kEntryStopsAtOnce) != 0) {
    *flag = 1;
  }
  return kOk;
}

}  // namespace ptpclass
