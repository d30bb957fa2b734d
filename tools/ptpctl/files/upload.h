// Sending a local file to the camera: its sdk::ObjectInfo first, then its data,
// read from the file chunk by chunk as the library asks for it.
#pragma once

#include <cstdint>
#include <string>

#include "core/tool_error.h"

namespace ptpctl {

struct UploadResult {
  uint32_t storageId = 0;
  uint32_t parent = 0;
  uint32_t handle = 0;
  uint64_t bytes = 0;
};

// parent 0 puts the file at the top of the storage. Throws a ToolError.
UploadResult UploadFile(sdk::Session& session, const sdk::DeviceInfo& device, const std::string& localPath,
                        const std::string& cameraName, uint32_t storageId, uint32_t parent,
                        bool progress);

}  // namespace ptpctl
