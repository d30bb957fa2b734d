// The per-session cache of property data types: (type << 16) | code, the
// first type learnt for a code kept for the rest of the session.
#include "props/property_access.h"

namespace ptpclass {

bool FindCachedPropType(const GrowArray<uint32_t>* cache, uint32_t code, uint16_t* dataType) {
  if (cache == nullptr) return false;
  for (int32_t i = 0; i < cache->count(); ++i) {
    const uint32_t entry = (*cache)[i];
    if ((entry & 0xFFFF) == PropertyCode(code)) {
      if (dataType != nullptr) *dataType = static_cast<uint16_t>(entry >> 16);
      return true;
    }
  }
  return false;
}

int32_t CachePropType(GrowArray<uint32_t>* cache, uint32_t code, uint16_t dataType) {
  if (cache == nullptr || FindCachedPropType(cache, code, nullptr)) return kOk;
  const uint32_t entry = (uint32_t{dataType} << 16) | PropertyCode(code);
  return cache->Append(entry) ? kOk : kNoMemory;
}

}  // namespace ptpclass
