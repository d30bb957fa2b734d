// The camera's viewfinder, frame by frame, through the transport's
// viewfinder function. Each frame is one JPEG; written one after another
// they make an MJPEG stream that players read as it comes (ffplay -f mjpeg -).
#pragma once

#include <cstdint>
#include <vector>

#include "core/tool_error.h"

namespace ptpctl {

class ViewfinderStream {
 public:
  explicit ViewfinderStream(sdk::Session& session) : session_(session), buffer_(kFirstCapacity) {}
  // The next frame, valid until the next call. Throws a ToolError when the
  // camera fails or sends something that is not a JPEG.
  const std::vector<uint8_t>& Next();

 private:
  static constexpr uint32_t kFirstCapacity = 1u << 20;
  static constexpr uint32_t kLargestFrame = 64u << 20;
  sdk::Session& session_;
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> frame_;
};

// Starts with a JPEG's start-of-image marker and ends with its end marker.
bool LooksLikeJpeg(const uint8_t* data, size_t size);

}  // namespace ptpctl
