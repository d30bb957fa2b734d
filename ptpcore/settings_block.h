// The vendor's settings block as the library sizes it and the transport fills
// it: the camera's settings area, a 16-bit entry count, then the function
// map's 32-bit entries. The capability word (0xD030) says whether the block is
// the fixed 816 bytes or sized from the count.
#pragma once

#include <cstdint>

namespace ptpcore::settings_block {

// The transport's setting id for the block.
inline constexpr uint32_t kSettingId = 9;
inline constexpr uint32_t kAreaSize = 652;
inline constexpr uint32_t kCountOffset = kAreaSize;
inline constexpr uint32_t kEntriesOffset = kCountOffset + 2;
inline constexpr uint32_t kEntrySize = 4;
inline constexpr uint32_t kFixedSize = 816;
// What the fixed block holds of the function map.
inline constexpr uint32_t kFixedEntries = 40;
inline constexpr uint32_t kSizedCapability = 0x600;
// The count is 16 bits wide.
inline constexpr uint32_t kMaxEntries = 0xFFFF;

static_assert(kEntriesOffset + kEntrySize * kFixedEntries <= kFixedSize);

constexpr bool IsSized(uint32_t capabilityWord) { return (capabilityWord & 0xFFFF) >= kSizedCapability; }
// A sized block keeps two spare bytes after its last entry.
constexpr uint32_t SizedSize(uint32_t entries) { return kEntriesOffset + 2 + kEntrySize * entries; }

}  // namespace ptpcore::settings_block
