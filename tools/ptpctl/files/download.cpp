#include "files/download.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <span>

#include "core/cancel.h"
#include "host/console.h"
#include "host/file_metadata.h"
#include "host/files.h"
#include "files/partial_file.h"
#include "text/progress_bar.h"
#include "text/result_names.h"
#include "core/tool_error.h"
#include "ptpcore/response_codes.h"

namespace ptpctl {
namespace {


}  // namespace

void MakeParentDirectories(const std::string& path) {
  // Most files go to a folder that is there already: one stat, not a mkdir per level.
  const size_t last = path.find_last_of('/');
  if (last == std::string::npos || last == 0) return;
  const std::string folder = path.substr(0, last);
  if (host::IsFolder(folder)) return;
  errno = 0;
  if (!host::MakeFolders(folder)) {
    throw ToolError(kExitLocalFile, "cannot create the folder " + folder + ": " + host::LastErrorText());
  }
}

namespace {

// Where the data go: a partial file or a stream. Write is false with error()
// set when the local side failed.
struct Sink {
  std::function<bool(const uint8_t*, size_t)> write;
  std::function<int()> error;
  std::string name;  // for messages
};

// The transfer itself, the same for a file and a stream: returns the bytes
// written or throws a ToolError naming the cause.
uint64_t Transfer(sdk::Session& session, const sdk::DeviceInfo& device, const sdk::ObjectInfo& object,
                  const DownloadOptions& options, const Sink& sink) {
  const uint64_t expected =
      options.thumbnail ? object.record.ThumbCompressedSize : object.record.ObjectCompressedSize;
  const std::string& target = sink.name;
  ProgressBar bar(object.filename(), expected, options.progress, options.batch);
  uint64_t written = 0;
  // The longest wait between two chunks: what a camera's idle timeout saw.
  auto lastData = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration longestGap{};
  const sdk::Session::Sink take = [&](std::span<const uint8_t> data) {
    // A cancel stops the transfer through the sink; the result is read below.
    if (CancelRequested()) return false;
    if (!data.empty() && !sink.write(data.data(), data.size())) return false;
    written += data.size();
    const auto now = std::chrono::steady_clock::now();
    longestGap = std::max(longestGap, now - lastData);
    lastData = now;
    bar.Update(written);
    return true;
  };
  int32_t r = 0;
  bool chunked = false;
  if (options.thumbnail) {
    r = session.Thumbnail(object.handle, take).code();
  } else if (expected != 0) {
    // Nothing to read otherwise: a chunked read of 0 bytes is refused and a
    // plain GetObject without data counts as too short.
    sdk::TransferOptions transfer;
    transfer.mode = device.downloadMode();
    chunked = transfer.mode == 0;
    r = session.Download(object, take, transfer).code();
  }
  bar.Finish();
  if (r == sdk::kCancelled || (r != 0 && CancelRequested())) {
    // The sink stopped it (a local write failure, to the library) or the wait ended.
    throw ToolError(kExitCancelled, "cancelled; " + target + " was not written",
                    r == sdk::kLocalWriteFailed ? sdk::kCancelled : r);
  }
  if (r == sdk::kLocalWriteFailed) {
    throw ToolError(kExitLocalFile, "writing " + target + " failed: " + std::strerror(sink.error()), r);
  }
  const std::string what =
      std::string("downloading ") + (options.thumbnail ? "the thumbnail of " : "") + object.filename();
  if (r == ptpcore::rc::kInvalidParameter && chunked && written > 0) {
    // A camera ends a chunked read left idle (the process was stopped, the
    // machine slept) and then refuses the next chunk.
    const double idle = std::chrono::duration<double>(
                            std::max(longestGap, std::chrono::steady_clock::now() - lastData))
                            .count();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, idle < 10 ? "%.1f" : "%.0f", idle);
    throw ToolError(kExitCameraError,
                    what + " failed: the camera ended the transfer after " + seconds + " s idle, at " +
                        std::to_string(written) + " of " + std::to_string(expected) +
                        " bytes; run the command again",
                    r);
  }
  CheckResult(r, what);
  // A thumbnail's size in sdk::ObjectInfo is only a hint; the object's is the data.
  if (!options.thumbnail && written != expected) {
    throw ToolError(kExitCameraError, what + " failed: the camera sent " +
                                          std::to_string(written) + " bytes of " +
                                          std::to_string(expected));
  }
  return written;
}

void RefuseTooLarge(const sdk::ObjectInfo& object, const DownloadOptions& options) {
  if (!options.thumbnail && object.record.ObjectCompressedSize == 0xFFFFFFFF) {
    throw ToolError(kExitCameraError, object.filename() + " is 4 GiB or larger: too large to download");
  }
}

}  // namespace

uint64_t DownloadObject(sdk::Session& session, const sdk::DeviceInfo& device, const sdk::ObjectInfo& object,
                        const std::string& target, const DownloadOptions& options) {
  if (!options.overwrite && host::EntryExists(target)) {
    throw ToolError(kExitLocalFile, target + " already exists (use --force to overwrite)");
  }
  RefuseTooLarge(object, options);
  const size_t slash = target.find_last_of('/');
  RemoveStalePartialFiles(slash == std::string::npos ? "" : target.substr(0, slash));
  PartialFile file(target);
  const uint64_t written = Transfer(session, device, object, options,
                                    {[&](const uint8_t* data, size_t size) { return file.Write(data, size); },
                                     [&] { return file.error(); }, target});
  file.Commit(options.overwrite);
  return written;
}

uint64_t DownloadToStream(sdk::Session& session, const sdk::DeviceInfo& device, const sdk::ObjectInfo& object,
                          const DownloadOptions& options) {
  RefuseTooLarge(object, options);
  int error = 0;
  auto write = [&](const uint8_t* data, size_t size) {
    if (host::WriteStandardOutput(data, size) == host::OutputResult::kOk) return true;
    error = errno ? errno : EPIPE;
    return false;
  };
  return Transfer(session, device, object, options, {write, [&] { return error; }, "standard output"});
}

}  // namespace ptpctl
