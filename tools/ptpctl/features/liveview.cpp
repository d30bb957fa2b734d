#include "features/liveview.h"

#include "ptpclass/transport.h"
#include "text/result_names.h"
#include "core/tool_error.h"

namespace ptpctl {
namespace {
// The transport's answer when the frame is larger than the buffer; it
// reports the size needed.
constexpr int32_t kBufferTooSmall = 0x10008;
}  // namespace

bool LooksLikeJpeg(const uint8_t* data, size_t size) {
  return size >= 4 && data[0] == 0xFF && data[1] == 0xD8 && data[size - 2] == 0xFF && data[size - 1] == 0xD9;
}

const std::vector<uint8_t>& ViewfinderStream::Next() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    ptpclass::ViewFinderRequest request{buffer_.data(), uint32_t(buffer_.size()), 0};
    const int32_t r = session_.api().ReleaseControlGetViewFinderData(
        session_.device(), reinterpret_cast<uintptr_t>(&request));
    if (r == kBufferTooSmall && attempt == 0 && request.size > buffer_.size() && request.size <= kLargestFrame) {
      buffer_.resize(request.size);
      continue;
    }
    CheckResult(r, "reading the viewfinder");
    // The size is the transport's word: never beyond the buffer it was given.
    if (request.size > buffer_.size() || !LooksLikeJpeg(buffer_.data(), request.size)) {
      throw ToolError(kExitCameraError, "the camera's viewfinder frame is not a JPEG image");
    }
    frame_.assign(buffer_.begin(), buffer_.begin() + request.size);
    return frame_;
  }
  throw ToolError(kExitCameraError, "the camera's viewfinder frame outgrew its announced size");
}

}  // namespace ptpctl
