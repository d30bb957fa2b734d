#include "files/upload.h"

#include <cerrno>
#include <cstring>

#include "core/callback_adapter.h"
#include "core/cancel.h"
#include "host/files.h"
#include "text/progress_bar.h"
#include "text/ptp_names.h"
#include "text/result_names.h"
#include "core/tool_error.h"

namespace ptpctl {
namespace {

constexpr uint32_t kRootParent = 0xFFFFFFFF;

}  // namespace

UploadResult UploadFile(Session& session, const DeviceInfo& device, const std::string& localPath,
                        const std::string& cameraName, uint32_t storageId, uint32_t parent,
                        bool progress) {
  errno = 0;
  const host::File file = host::OpenFile(localPath, host::OpenMode::kRead);
  if (!file.valid()) {
    throw ToolError(kExitLocalFile, "cannot open " + localPath + ": " + host::LastErrorText());
  }
  uint64_t fileSize = 0;
  host::EntryInfo entry;
  if (!file.IsRegular() || !file.Size(&fileSize) || !host::PathInfo(localPath, &entry)) {
    throw ToolError(kExitLocalFile, localPath + " is not a regular file");
  }
  if (fileSize > 0xFFFFFFFFull) {
    throw ToolError(kExitLocalFile, localPath + " is too large for the camera (4 GiB at most)");
  }
  if (cameraName.empty() || cameraName.size() >= ptpclass::kNarrowFieldSize) {
    throw ToolError(kExitUsage, "the name on the camera must have 1 to 259 bytes");
  }
  const uint32_t size = uint32_t(fileSize);

  ptpclass::ObjectInfoRecord info{};
  info.StorageID = storageId;
  info.ObjectFormat = FormatForFileName(cameraName);
  info.ObjectCompressedSize = size;
  info.filenameLength = uint8_t(cameraName.size() + 1);
  std::memcpy(info.filename, cameraName.data(), cameraName.size());
  const int32_t modified = entry.modified > 0 && entry.modified < 0x7FFFFFFF ? int32_t(entry.modified) : 0;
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
      errno = 0;
      const int64_t n = file.Read(buffer + filled, *length - filled);
      if (n < 0) {
        readError = errno ? errno : EIO;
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
