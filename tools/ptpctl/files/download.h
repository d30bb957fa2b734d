// Moving one object (or its thumbnail) from the camera into a local file.
// Data stream straight to disk chunk by chunk; the file appears under its
// name only when complete, and a failed or cancelled transfer leaves nothing.
#pragma once

#include <cstdint>
#include <string>

#include "core/tool_error.h"
#include "text/progress_bar.h"

namespace ptpctl {

struct DownloadOptions {
  bool overwrite = false;
  bool progress = false;
  bool thumbnail = false;  // the object's thumbnail instead of its data
  const TransferBatch* batch = nullptr;  // this file's place in a run of several
};

// Writes the object to target and returns the bytes written. Throws a
// ToolError: the target exists (unless overwrite), a local write failed,
// the camera failed, or the user cancelled. Stale partial files in the
// target's folder are removed first.
uint64_t DownloadObject(sdk::Session& session, const sdk::DeviceInfo& device, const sdk::ObjectInfo& object,
                        const std::string& target, const DownloadOptions& options);

// The same into an open descriptor (get -o -): the data go out as they
// come, so a failure can leave part of them written.
uint64_t DownloadToStream(sdk::Session& session, const sdk::DeviceInfo& device, const sdk::ObjectInfo& object,
                          const DownloadOptions& options);

// Creates the directories of a relative or absolute path's parent.
void MakeParentDirectories(const std::string& path);

}  // namespace ptpctl
