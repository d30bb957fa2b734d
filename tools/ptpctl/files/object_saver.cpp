#include "files/object_saver.h"

#include <cerrno>
#include <cstring>

#include "files/download.h"
#include "files/filename_template.h"
#include "host/file_metadata.h"
#include "host/files.h"
#include "core/tool_error.h"

namespace ptpctl {
namespace {

constexpr unsigned kMostNumbered = 9999;

bool Exists(const std::string& path) { return host::EntryExists(path); }

void SyncFolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  errno = 0;
  if (!host::SyncFolder(folder)) {
    throw ToolError(kExitLocalFile, "cannot sync the folder " + folder + ": " + host::LastErrorText());
  }
}

}  // namespace

bool SetModificationTime(const std::string& path, int64_t seconds) {
  return seconds > 0 && host::SetModifiedTime(path, seconds);
}

SavedFile SaveObject(sdk::Session& session, const sdk::DeviceInfo& device, const sdk::ObjectInfo& object,
                     const std::string& target, int64_t modificationTime, const SaveOptions& options) {
  MakeParentDirectories(target);
  DownloadOptions d;
  d.overwrite = options.overwrite;
  d.progress = options.progress;
  d.thumbnail = options.thumbnail;
  d.batch = options.batch;
  SavedFile saved;
  for (unsigned n = 1; n <= kMostNumbered; ++n) {
    const std::string candidate = n == 1 ? target : NumberedName(target, n);
    if (!options.overwrite && Exists(candidate)) continue;
    try {
      saved.bytes = DownloadObject(session, device, object, candidate, d);
    } catch (const ToolError& e) {
      // Taken while the data came in: the download refused to replace it.
      if (e.status() == kExitLocalFile && !options.overwrite && Exists(candidate)) continue;
      throw;
    }
    saved.path = candidate;
    SetModificationTime(saved.path, modificationTime);
    if (options.durable) SyncFolderOf(saved.path);
    return saved;
  }
  throw ToolError(kExitLocalFile, "no free name for " + target + " (up to _" + std::to_string(kMostNumbered) + ")");
}

}  // namespace ptpctl
