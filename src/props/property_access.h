// Pieces shared by the property operations: the per-session type
// cache, the camera's descriptor read and the settings-block access.
#pragma once

#include <cstdint>

#include "frame/ptpclass_impl.h"
#include "session/session_record.h"
#include "session/transaction_blocks.h"

namespace ptpclass {

// Codes below this are attributes that only the camera-data library knows.
inline constexpr uint32_t kAttributeCodeLimit = 0x1000;
inline uint32_t PropertyCode(uint32_t code) { return code & 0xFFFF; }
inline bool IsAttributeCode(uint32_t code) { return PropertyCode(code) < kAttributeCodeLimit; }

// A dependency value list holds at most one value and its 0 terminator.
inline constexpr int kDependencyListSize = 2;

// Descriptor offsets fixed by the dataset: DataType at 2, the values from 5.
inline constexpr uint32_t kDescriptorDataTypeOffset = 2;
inline constexpr uint32_t kDescriptorValuesOffset = 5;

// The type cache of one session (the record's propTypeCache). Lookups and
// appends happen under the session's device lock.
bool FindCachedPropType(const GrowArray<uint32_t>* cache, uint32_t code, uint16_t* dataType);
// 0, or 3 when the cache cannot grow (it is then left as it was).
int32_t CachePropType(GrowArray<uint32_t>* cache, uint32_t code, uint16_t dataType);

// Asks the camera for a descriptor (0x1014) into response, under the lock the
// caller holds, and caches its data type. *dataBytes receives the descriptor
// bytes received. Short reply (no data byte, or no room for the data type): 2.
int32_t ReadCameraDescriptor(LibraryState& state, const SessionRecord& record, uint32_t code,
                             ResponseBlock& response, uint32_t* dataBytes);

// The values of the properties the camera-data answer for code depends on,
// 0-terminated (kDependencyListSize words).
int32_t ReadDependencyValues(LibraryState& state, uint32_t device, uint32_t code, uint32_t* values);
// The settings block's size: fixed, or sized from the function-map count.
int32_t GetSettingsBlockSize(CPTPClassImpl& impl, uint32_t device, uint32_t capabilityWord,
                             uint32_t* size);

// GetSettingsBlock with the lock rule made explicit: callerHoldsLock is true
// inside session open, which already holds the device lock.
int32_t AccessSettingsBlock(CPTPClassImpl& impl, uint32_t device, void* buffer, uint32_t* size,
                            bool callerHoldsLock);

}  // namespace ptpclass
