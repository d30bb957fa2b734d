// Entries of the function map inside the cached settings block, adjusted by
// what the camera-data library says about the model.
#include <cstring>

#include "ptpcore/dataset_reader.h"
#include "ptpcore/settings_block.h"
#include "props/property_access.h"
#include "session/operation_scope.h"

namespace ptpclass {
namespace {

constexpr uint32_t kEntryCountOffset = ptpcore::settings_block::kCountOffset;
constexpr uint32_t kEntriesOffset = ptpcore::settings_block::kEntriesOffset;
constexpr uint32_t kEntryPresent = 0x80000000;

enum AdjustOperation : uint32_t { kAnd = 0, kOr = 1 };

struct FunctionMapAdjustment {
  uint16_t index;
  uint16_t attributeCode;
  uint32_t expectedValue;
  uint32_t mask;
  uint32_t operation;
};

// Ends with a row whose index is 0xFFFF.
constexpr FunctionMapAdjustment FunctionMapAdjustTable[] = {
    {26, 2, 1, 0x00010000, kOr},
    {26, 3, 0, 0x00080000, kOr},
    {26, 4, 1, 0x00020000, kOr},
    {0xFFFF, 0, 0, 0, 0},
};

// The attribute's 4-byte value for the model; false for any other answer.
bool AttributeValue(CPTPClassImpl& impl, const char* modelName, uint16_t code, uint32_t* value) {
  uint32_t size = 0;
  if (impl.GetModelPropValue(modelName, code, nullptr, nullptr, &size) != kOk || size != 4) {
    return false;
  }
  uint8_t bytes[4 + 1] = {};
  if (impl.GetModelPropValue(modelName, code, bytes, nullptr, &size) != kOk || size != 4) {
    return false;
  }
  std::memcpy(value, bytes, 4);
  return true;
}

}  // namespace

int32_t CPTPClassImpl::GetFunctionMapEntry(uint32_t device, uint32_t index, uint16_t* present,
                                           uint32_t* value) {
  OperationScope scope(
      state_, Slot::kGetFunctionMapEntry,
      {.device = device, .argumentsValid = present != nullptr && value != nullptr});
  if (scope.status() != kOk) return scope.status();
  uint32_t entry = 0;
  char modelName[kModelNameSize] = {};
  int32_t result = kBadArgument;
  // Read under the table's mutex: a close frees the block.
  const bool found = state_.sessions->With(device, [&](SessionRecord& record) {
    std::memcpy(modelName, record.modelName, kModelNameSize);
    modelName[kModelNameSize - 1] = '\0';
    if (record.settingsBlock == nullptr) return;
    ptpcore::DatasetReader block(record.settingsBlock, record.settingsBlockSize);
    uint16_t count = 0;
    if (!block.PeekAt(kEntryCountOffset, &count) || (index & 0xFFFF) >= count) return;
    // The count is the camera's: an entry beyond the block read is refused.
    const uint64_t at = kEntriesOffset + 4 * uint64_t{index};
    if (at > block.remaining() || !block.PeekAt(static_cast<size_t>(at), &entry)) return;
    result = kOk;
  });
  if (!found || result != kOk) return kBadArgument;

  if ((entry & kEntryPresent) == 0) {
    *present = 0;
    return kOk;
  }
  uint32_t adjusted = entry & ~kEntryPresent;
  for (const FunctionMapAdjustment* row = FunctionMapAdjustTable; row->index != 0xFFFF; ++row) {
    if (row->index != index) continue;
    uint32_t attribute = 0;
    if (!AttributeValue(*this, modelName, row->attributeCode, &attribute) ||
        attribute != row->expectedValue) {
      continue;
    }
    adjusted = row->operation == kOr ? adjusted | row->mask : adjusted & row->mask;
  }
  *value = adjusted;
  *present = 1;
  return kOk;
}

}  // namespace ptpclass
