/*
 * Fetches an object or its thumbnail into a local file, giving it the target name only after the
 * transfer has succeeded. DownloadObject first refuses what cannot work, then the callback writes
 * the incoming chunks to a PartialFile, a temporary file beside the target. Once the result and,
 * for a full object, the byte count are checked, Commit renames it; if an error comes earlier, the
 * destructor removes it. DownloadObject does not create folders, so MakeParentDirectories must run
 * first where the target's folder may be absent.
 */
#include "download.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "callback_adapter.h"
#include "cancel.h"
#include "progress_bar.h"
#include "result_names.h"
#include "tool_error.h"

namespace ptpctl {
namespace {

// The temporary file beside the target, removed unless committed.
class PartialFile {
 public:
  explicit PartialFile(const std::string& target) : target_(target) {
    const size_t slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // Target "shots/a.jpg" gives "shots/.a.jpg.ptpctl-XXXXXX", where mkstemp replaces the X's in
    // place. Staying in the target's folder lets Commit rename the file instead of copying it.
    path_ = dir + "." + base + ".ptpctl-XXXXXX";
    fd_ = mkstemp(path_.data());
    if (fd_ < 0) {
      throw ToolError(kExitLocalFile, "cannot create a file in " + (dir.empty() ? "." : dir) +
                                          ": " + std::strerror(errno));
    }
  }
  ~PartialFile() {
    if (fd_ >= 0) close(fd_);
    if (!committed_) unlink(path_.c_str());
  }
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  // write may take less than it was offered: if it takes 600 of 1000 bytes, the loop offers the
  // remaining 400.
  bool Write(const uint8_t* data, size_t size) {
    while (size > 0) {
      const ssize_t n = write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = errno;
        return false;
      }
      data += n;
      size -= size_t(n);
    }
    return true;
  }
  int error() const { return error_; }

  // Gives the file its name; without overwrite an existing file is kept and
  // the call fails.
  void Commit(bool overwrite) {
    // mkstemp creates the file with mode 0600; this widens it to 0644 less the umask, so 0640
    // under a umask of 027.
    fchmod(fd_, 0644 & ~CurrentUmask());
    // The data is flushed before the rename, so that after a crash the final name does not stand
    // for unwritten contents.
    if (fsync(fd_) != 0 || close(fd_) != 0) {
      fd_ = -1;
      throw ToolError(kExitLocalFile, "writing " + target_ + " failed: " + std::strerror(errno));
    }
    // The descriptor is closed now, and the destructor must not close it again: the number may
    // already belong to another file.
    fd_ = -1;
    int r;
    if (overwrite) {
      r = rename(path_.c_str(), target_.c_str());
    } else {
      // The kernel looks for the target and renames in one step, so a file that appeared during
      // the download is not replaced.
      r = renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
      if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without no-replace renames: a hard link never replaces.
        r = link(path_.c_str(), target_.c_str());
        if (r == 0) unlink(path_.c_str());
      }
    }
    if (r != 0) {
      if (errno == EEXIST) {
        throw ToolError(kExitLocalFile, target_ + " already exists (use --force to overwrite)");
      }
      throw ToolError(kExitLocalFile, "cannot create " + target_ + ": " + std::strerror(errno));
    }
    committed_ = true;
  }

 private:
  // Read once: ptpctl never changes it, and reading means setting it twice.
  static mode_t CurrentUmask() {
    static const mode_t mask = [] {
      const mode_t current = umask(0);
      umask(current);
      return current;
    }();
    return mask;
  }

  std::string target_;
  std::string path_;
  int fd_ = -1;
  int error_ = 0;
  bool committed_ = false;
};

}  // namespace

void MakeParentDirectories(const std::string& path) {
  // Most files go to a folder that is there already: one stat, not a mkdir per level.
  struct stat folder {};
  const size_t last = path.find_last_of('/');
  if (last != std::string::npos && last > 0 &&
      stat(path.substr(0, last).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode)) {
    return;
  }
  // Starting at 1 skips the leading slash of an absolute path. "a/b/c.jpg" makes "a" and then
  // "a/b"; no slash follows the last part, so it is taken as the file name.
  for (size_t at = 1; at < path.size(); ++at) {
    if (path[at] != '/') continue;
    const std::string level = path.substr(0, at);
    if (mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) {
      throw ToolError(kExitLocalFile, "cannot create the folder " + level + ": " + std::strerror(errno));
    }
  }
}

uint64_t DownloadObject(Session& session, const DeviceInfo& device, const ObjectInfo& object,
                        const std::string& target, const DownloadOptions& options) {
  struct stat existing{};
  // Asked before the transfer to spare a useless download; Commit settles it at the end. lstat
  // also notices a symbolic link that points nowhere.
  if (!options.overwrite && lstat(target.c_str(), &existing) == 0) {
    throw ToolError(kExitLocalFile, target + " already exists (use --force to overwrite)");
  }
  const uint64_t expected =
      options.thumbnail ? object.record.ThumbCompressedSize : object.record.ObjectCompressedSize;
  if (!options.thumbnail && expected == 0xFFFFFFFF) {
    throw ToolError(kExitCameraError, object.filename + " is 4 GiB or larger: too large to download");
  }
  PartialFile file(target);
  ProgressBar bar(object.filename, expected, options.progress);
  uint64_t written = 0;
  CallbackAdapter callbacks;
  // The codes returned here are the ones tested after the transfer. A cancel is looked for on both
  // sides of the write, since it may arrive while the write runs.
  callbacks.onItem = [&](const uint8_t* data, uint32_t size) -> int32_t {
    if (CancelRequested()) return kCancelledByUser;
    if (size && !file.Write(data, size)) return kLocalWriteFailed;
    written += size;
    bar.Update(written);
    return CancelRequested() ? kCancelledByUser : 0;
  };
  // An empty object skips the library: r is 0, written and expected are both 0, and Commit creates
  // an empty file.
  int32_t r;
  if (options.thumbnail) {
    r = session.library()->GetThumb(session.device(), object.handle, callbacks.Record());
  } else if (expected == 0) {
    // Nothing to read: a chunked read of 0 bytes is refused and a plain
    // GetObject without data counts as too short.
    r = 0;
  } else {
    r = session.library()->GetObject(session.device(), object.handle,
                                     object.record.ObjectCompressedSize, callbacks.Record(),
                                     DownloadMode(device));
  }
  bar.Finish();
  callbacks.Rethrow();
  // The file kept the errno of its failed write, because errno itself may have changed since then.
  if (r == kLocalWriteFailed) {
    throw ToolError(kExitLocalFile, "writing " + target + " failed: " + std::strerror(file.error()), r);
  }
  if (r == kCancelledByUser) throw ToolError(kExitCancelled, "cancelled; " + target + " was not written", r);
  CheckResult(r, std::string("downloading ") + (options.thumbnail ? "the thumbnail of " : "") +
                     object.filename);
  // A thumbnail's size in ObjectInfo is only a hint; the object's is the data.
  if (!options.thumbnail && written != expected) {
    throw ToolError(kExitCameraError, "downloading " + object.filename + " failed: the camera sent " +
                                          std::to_string(written) + " bytes of " +
                                          std::to_string(expected));
  }
  file.Commit(options.overwrite);
  return written;
}

}  // namespace ptpctl
