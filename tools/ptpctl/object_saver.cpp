#include "object_saver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "download.h"
#include "filename_template.h"
#include "tool_error.h"

namespace ptpctl {
namespace {

constexpr unsigned kMostNumbered = 9999;

bool Exists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

void SyncFolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool ok = fd >= 0 && ::fsync(fd) == 0;
  const int error = errno;
  if (fd >= 0) ::close(fd);
  if (!ok) throw ToolError(kExitLocalFile, "cannot sync the folder " + folder + ": " + std::strerror(error));
}

}  // namespace

bool SetModificationTime(const std::string& path, int64_t seconds) {
  if (seconds <= 0) return false;
  const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), 0}};
  return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

SavedFile SaveObject(Session& session, const DeviceInfo& device, const ObjectInfo& object,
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
