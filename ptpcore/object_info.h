// The ObjectInfo dataset: what GetObjectInfo answers and SendObjectInfo
// announces, field by field in wire order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ptpcore {

// The size an object of 4 GiB or more reports.
inline constexpr uint32_t kSizeTooLarge = 0xFFFFFFFF;

struct ObjectInfo {
  uint32_t storageId = 0;
  uint16_t format = 0;
  uint16_t protection = 0;
  uint32_t compressedSize = 0;
  uint16_t thumbFormat = 0;
  uint32_t thumbCompressedSize = 0;
  uint32_t thumbWidth = 0;
  uint32_t thumbHeight = 0;
  uint32_t imageWidth = 0;
  uint32_t imageHeight = 0;
  uint32_t imageBitDepth = 0;
  uint32_t parent = 0;
  uint16_t associationType = 0;
  uint32_t associationDesc = 0;
  uint32_t sequenceNumber = 0;
  std::string filename;  // UTF-8, as are the texts below
  std::string captureDate;
  std::string modificationDate;
  std::string keywords;
};

std::vector<uint8_t> WriteObjectInfo(const ObjectInfo& info);

}  // namespace ptpcore
