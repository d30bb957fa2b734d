// The per-session cache of property data types: (type << 16) | code, the
// first type learnt for a code kept for the rest of the session.
#include "props/property_access.h"

namespace ptpclass {

bool FindPropType(const GrowArray<uint32_t>* cache, uint32_t code, uint16_t* dataType) {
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

int32_t AppendPropType(GrowArray<uint32_t>* cache, uint32_t code, uint16_t dataType) {
  if (cache == nullptr || FindPropType(cache, code, nullptr)) return kOk;
  const uint32_t entry = (uint32_t{dataType} << 16) | PropertyCode(code);
  return cache->Append(entry) ? kOk : kNoMemory;
}

namespace {

GrowArray<uint32_t>* CacheOfSession(const SessionTable* sessions, int32_t sessionIndex) {
  if (sessions == nullptr || sessionIndex < 0) return nullptr;
  // The cache object lives as long as its record; the pointer is what counts.
  GrowArray<uint32_t>* cache = nullptr;
  auto& table = const_cast<SessionTable*>(sessions)->records();
  if (sessionIndex < table.count()) cache = table[sessionIndex].propTypeCache;
  return cache;
}

}  // namespace

int32_t CPTPClassImpl::FindCachedPropType(int32_t sessionIndex, uint32_t code,
                                          uint16_t* dataType) {
  return FindPropType(CacheOfSession(sessions, sessionIndex), code, dataType) ? 1 : 0;
}

void CPTPClassImpl::CachePropType(int32_t sessionIndex, uint32_t code, uint16_t dataType) {
  AppendPropType(CacheOfSession(sessions, sessionIndex), code, dataType);
}

}  // namespace ptpclass
