#include "upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "callback_adapter.h"
#include "cancel.h"
#include "progress_bar.h"
#include "ptp_names.h"
#include "result_names.h"
#include "tool_error.h"

namespace ptpctl {
namespace {

constexpr uint32_t kRootParent = 0xFFFFFFFF;

class InputFile {
 public:
  explicit InputFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) throw ToolError(kExitLocalFile, "cannot open " + path + ": " + std::strerror(errno));
  }
  ~InputFile() { close(fd_); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

UploadResult UploadFile(Session& session, const DeviceInfo& device, const std::string& localPath,
                        const std::string& cameraName, uint32_t storageId, uint32_t parent,
                        bool progress) {
  InputFile file(localPath);
  struct stat st{};
  if (fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
    throw ToolError(kExitLocalFile, localPath + " is not a regular file");
  }
  if (uint64_t(st.st_size) > 0xFFFFFFFFull) {
    throw ToolError(kExitLocalFile, localPath + " is too large for the camera (4 GiB at most)");
  }
  if (cameraName.empty() || cameraName.size() >= ptpclass::kNarrowFieldSize) {
    throw ToolError(kExitUsage, "the name on the camera must have 1 to 259 bytes");
  }
  const uint32_t size = uint32_t(st.st_size);

  ptpclass::ObjectInfoRecord info{};
  info.StorageID = storageId;
  info.ObjectFormat = FormatForFileName(cameraName);
  info.ObjectCompressedSize = size;
  info.filenameLength = uint8_t(cameraName.size() + 1);
  std::memcpy(info.filename, cameraName.data(), cameraName.size());
  const int32_t modified = st.st_mtime > 0 && st.st_mtime < 0x7FFFFFFF ? int32_t(st.st_mtime) : 0;
  info.captureTime = modified;
  info.modificationTime = modified;

  UploadResult result;
  int32_t r = session.library()->SendObjectInfo(session.device(), storageId,
                                                parent ? parent : kRootParent, &info,
                                                &result.storageId, &result.parent, &result.handle);
  CheckResult(r, "announcing " + cameraName + " to the camera");

  ProgressBar bar(cameraName, size, progress);
  uint64_t sent = 0;
  int readError = 0;
  CallbackAdapter callbacks;
  callbacks.onSupply = [&](uint8_t* buffer, uint32_t* length) -> int32_t {
    if (CancelRequested()) {
      *length = 0;
      return kCancelledByUser;
    }
    uint32_t filled = 0;
    while (filled < *length) {
      const ssize_t n = read(file.fd(), buffer + filled, *length - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        readError = errno;
        *length = 0;
        return kLocalReadFailed;
      }
      if (n == 0) break;  // the file shrank: the library sees a short supply
      filled += uint32_t(n);
    }
    *length = filled;
    sent += filled;
    bar.Update(sent);
    return 0;
  };
  r = session.library()->SendObject(session.device(), size, callbacks.Record(), UploadMode(device));
  bar.Finish();
  if (r != 0 && result.handle) {
    // Best effort: an object the camera announced but never completed goes.
    session.library()->DeleteObject(session.device(), result.handle, 0);
  }
  callbacks.Rethrow();
  if (r == kLocalReadFailed) {
    throw ToolError(kExitLocalFile, "reading " + localPath + " failed: " + std::strerror(readError), r);
  }
  if (r == kCancelledByUser) throw ToolError(kExitCancelled, "cancelled; the upload was not completed", r);
  CheckResult(r, "uploading " + cameraName);
  result.bytes = sent;
  return result;
}

}  // namespace ptpctl
