// One camera object into a local file for the commands that download many:
// a name that never replaces another file (IMG_0001_2.JPG) unless forced,
// the camera's capture time as the file's modification time, and on request
// the folder entry made durable before the caller deletes the original.
#pragma once

#include <cstdint>
#include <string>

#include "core/tool_error.h"
#include "text/progress_bar.h"

namespace ptpctl {

struct SaveOptions {
  bool overwrite = false;  // --force: replace what is there
  bool progress = false;
  bool durable = false;    // also sync the folder, for --no-keep
  bool thumbnail = false;  // the object's thumbnail instead of its data
  const TransferBatch* batch = nullptr;  // this file's place in a run of several
};

struct SavedFile {
  std::string path;
  uint64_t bytes = 0;
};

// Downloads object to target, or to the first free numbered variant of it.
SavedFile SaveObject(sdk::Session& session, const sdk::DeviceInfo& device, const sdk::ObjectInfo& object,
                     const std::string& target, int64_t modificationTime, const SaveOptions& options);

// Gives a local file a modification time; false when the file system refuses.
bool SetModificationTime(const std::string& path, int64_t seconds);

}  // namespace ptpctl
