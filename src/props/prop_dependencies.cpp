// Properties whose camera-data answer depends on another property's value as
// the camera has it, read from the release-control parameter block.

#include "ptpcore/dataset_reader.h"
#include "props/property_access.h"

namespace ptpclass {
namespace {

struct PropDependency {
  uint16_t propertyCode;
  uint16_t dependencyCode;
};

// Ends with a row whose property code is 0.
constexpr PropDependency PropDependencyTable[] = {
    {0xD01E, 0xD01D},
    {0xD00A, 0xD00C},
    {0xD01C, 0xD00C},
    {0xD040, 0xD00C},
    {0x0000, 0x0000},
};

constexpr uintptr_t kReleaseControlParameters = 10;
constexpr uint32_t kParameterBlockSize = 48;

// Where each dependency's value sits in the parameter block.
uint32_t DependencyValue(uint16_t dependencyCode, const uint8_t* block) {
  ptpcore::DatasetReader reader(block, kParameterBlockSize);
  if (dependencyCode == 0xD01D) {
    uint16_t value = 0;
    reader.PeekAt(28, &value);
    return value;
  }
  uint8_t value = 0;
  reader.PeekAt(8, &value);
  return value;
}

}  // namespace

int32_t ReadDependencyValues(LibraryState& state, uint32_t device, uint32_t code,
                             uint32_t* values) {
  const FnReleaseControlEx releaseControl = state.companions.fnReleaseControlEx;
  if (releaseControl == nullptr) return kNotLoaded;
  int n = 0;
  int32_t result = kOk;
  for (const PropDependency* row = PropDependencyTable; row->propertyCode != 0; ++row) {
    if (row->propertyCode != PropertyCode(code)) continue;
    // The list has room for one value: the table has one row per property.
    if (n >= kDependencyListSize - 1) break;
    uint8_t block[kParameterBlockSize + 1] = {};
    result = releaseControl(device, kReleaseControlParameters, 0, 0, kParameterBlockSize,
                            reinterpret_cast<uintptr_t>(block));
    if (result != kOk) break;
    values[n++] = DependencyValue(row->dependencyCode, block);
  }
  values[n] = 0;
  return result;
}

}  // namespace ptpclass
