// Real JPEG images for captures, thumbnails and viewfinder frames.
#pragma once

#include <cstdint>
#include <vector>

#include "data_stream.h"

namespace virtualcam {

// A test picture (colour bars and a gradient that shift with seed).
bool MakeJpegImage(uint32_t width, uint32_t height, uint32_t seed,
                   std::vector<uint8_t>* jpeg);

// A live-view frame: a bright block that travels across a gradient with the
// frame number, so a viewer sees motion.
bool MakeViewfinderFrame(uint32_t width, uint32_t height, uint32_t frame,
                         std::vector<uint8_t>* jpeg);

// Reads the dimensions from the frame header near the start of a JPEG.
bool ReadJpegDimensions(DataProducer* image, uint32_t* width, uint32_t* height);

// Decodes the JPEG in pieces at reduced scale and encodes a thumbnail that
// fits 160 x 120; memory stays flat whatever the image's size.
bool MakeJpegThumbnail(DataProducer* image, std::vector<uint8_t>* thumb, uint32_t* width,
                       uint32_t* height);

inline constexpr uint32_t kThumbMaxWidth = 160;
inline constexpr uint32_t kThumbMaxHeight = 120;

}  // namespace virtualcam
