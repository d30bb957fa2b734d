#include "files/upload.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <span>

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

UploadResult UploadFile(sdk::Session& session, const sdk::DeviceInfo& device, const std::string& localPath,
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

  sdk::Session::UploadTarget target;
  target.name = cameraName;
  target.format = FormatForFileName(cameraName);
  target.storage = storageId;
  target.parent = parent ? parent : kRootParent;
  if (entry.modified > 0 && entry.modified < 0x7FFFFFFF) {
    target.modified = std::chrono::sys_seconds(std::chrono::seconds(entry.modified));
  }

  ProgressBar bar(cameraName, size, progress);
  uint64_t sent = 0;
  int readError = 0;
  bool supplied = false;  // SendObjectInfo went through
  const sdk::Session::Source source = [&](std::span<uint8_t> buffer) -> size_t {
    supplied = true;
    // A cancel stops the transfer through the source; the result is read below.
    if (CancelRequested()) return 0;
    size_t filled = 0;
    while (filled < buffer.size()) {
      errno = 0;
      const int64_t n = file.Read(buffer.data() + filled, uint32_t(buffer.size() - filled));
      if (n < 0) {
        readError = errno ? errno : EIO;
        return 0;
      }
      if (n == 0) break;  // the file shrank: the library sees a short supply
      filled += size_t(n);
    }
    sent += filled;
    bar.Update(sent);
    return filled;
  };
  sdk::TransferOptions transfer;
  transfer.mode = device.uploadMode();
  // An object the camera announced but never received whole is deleted again by the wrapper.
  sdk::Result<sdk::Session::Uploaded> landed = session.UploadObject(target, size, source, transfer);
  bar.Finish();
  const int32_t r = landed.code();
  if (r != 0 && CancelRequested()) throw ToolError(kExitCancelled, "cancelled; the upload was not completed", sdk::kCancelled);
  if (r == sdk::kLocalReadFailed && readError != 0) {
    throw ToolError(kExitLocalFile, "reading " + localPath + " failed: " + std::strerror(readError), r);
  }
  CheckResult(r, (supplied ? "uploading " : "announcing ") + cameraName + (supplied ? "" : " to the camera"));
  UploadResult result;
  result.storageId = landed->storage;
  result.parent = landed->parent;
  result.handle = landed->handle;
  result.bytes = sent;
  return result;
}

}  // namespace ptpctl
