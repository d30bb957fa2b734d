#include "jpeg_maker.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>

namespace virtualcam {
namespace {

struct ErrorTrap {
  jpeg_error_mgr base;
  jmp_buf jump;
};

void OnJpegError(j_common_ptr info) {
  longjmp(reinterpret_cast<ErrorTrap*>(info->err)->jump, 1);
}
void OnJpegMessage(j_common_ptr, int) {}

// Pulls compressed bytes from a producer in 64 KiB pieces.
struct ProducerSource {
  jpeg_source_mgr base;
  DataProducer* producer;
  JOCTET buffer[65536];
};

void InitSource(j_decompress_ptr) {}
boolean FillInput(j_decompress_ptr info) {
  auto* src = reinterpret_cast<ProducerSource*>(info->src);
  size_t n = src->producer->Read(src->buffer, sizeof src->buffer);
  if (n == 0) {
    // A truncated file ends with a fake EOI, as libjpeg suggests.
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->base.next_input_byte = src->buffer;
  src->base.bytes_in_buffer = n;
  return TRUE;
}
void SkipInput(j_decompress_ptr info, long count) {
  auto* src = &info->src[0];
  while (count > 0) {
    if (count <= long(src->bytes_in_buffer)) {
      src->next_input_byte += count;
      src->bytes_in_buffer -= size_t(count);
      return;
    }
    count -= long(src->bytes_in_buffer);
    FillInput(info);
  }
}
void TermSource(j_decompress_ptr) {}

// Encodes rows that fill() renders; kept free of C++ objects because libjpeg
// reports errors with longjmp.
bool Encode(uint32_t width, uint32_t height, void (*fill)(const void*, uint32_t, JSAMPLE*),
            const void* context, unsigned char** out, unsigned long* outSize) {
  jpeg_compress_struct cinfo;
  ErrorTrap trap;
  JSAMPLE* row = static_cast<JSAMPLE*>(std::malloc(size_t(width) * 3));
  if (!row) return false;
  cinfo.err = jpeg_std_error(&trap.base);
  trap.base.error_exit = OnJpegError;
  trap.base.emit_message = OnJpegMessage;
  if (setjmp(trap.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(row);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, outSize);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    fill(context, cinfo.next_scanline, row);
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::free(row);
  return true;
}

bool EncodeToVector(uint32_t width, uint32_t height,
                    void (*fill)(const void*, uint32_t, JSAMPLE*), const void* context,
                    std::vector<uint8_t>* jpeg) {
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  bool ok = Encode(width, height, fill, context, &out, &outSize);
  if (ok) jpeg->assign(out, out + outSize);
  std::free(out);
  return ok;
}

struct Pattern {
  uint32_t width, height, seed;
};

void FillPattern(const void* context, uint32_t y, JSAMPLE* row) {
  const auto* p = static_cast<const Pattern*>(context);
  static const uint8_t kBars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235},
                                      {16, 235, 16},   {235, 16, 235}, {235, 16, 16},
                                      {16, 16, 235},   {16, 16, 16}};
  for (uint32_t x = 0; x < p->width; ++x) {
    JSAMPLE* px = row + 3 * x;
    if (y < p->height * 2 / 3) {
      const uint8_t* c = kBars[((x * 8 / p->width) + p->seed) % 8];
      px[0] = c[0];
      px[1] = c[1];
      px[2] = c[2];
    } else {
      uint8_t v = uint8_t((x * 255 / (p->width ? p->width : 1) + p->seed * 16) & 0xFF);
      px[0] = v;
      px[1] = uint8_t(255 - v);
      px[2] = uint8_t(y * 255 / p->height);
    }
  }
}

void FillViewfinder(const void* context, uint32_t y, JSAMPLE* row) {
  const auto* p = static_cast<const Pattern*>(context);
  const uint32_t block = p->height / 4 ? p->height / 4 : 1;
  // One pass across the frame every 64 frames, bouncing up and down as it goes.
  const uint32_t left = (p->seed * 8) % (p->width ? p->width : 1);
  const uint32_t phase = (p->seed / 4) % 8;
  const uint32_t top = (p->height - block) * (phase < 4 ? phase : 8 - phase) / 4;
  const bool inRows = y >= top && y < top + block;
  for (uint32_t x = 0; x < p->width; ++x) {
    JSAMPLE* px = row + 3 * x;
    const bool inBlock = inRows && (x + p->width - left) % p->width < block;
    if (inBlock) {
      px[0] = 250;
      px[1] = 220;
      px[2] = 40;
    } else {
      px[0] = uint8_t(x * 160 / (p->width ? p->width : 1));
      px[1] = uint8_t(40 + y * 120 / (p->height ? p->height : 1));
      px[2] = 90;
    }
  }
}

struct Scaled {
  const JSAMPLE* pixels;  // source, RGB
  uint32_t srcWidth, srcHeight, width, height;
};

void FillScaled(const void* context, uint32_t y, JSAMPLE* row) {
  const auto* s = static_cast<const Scaled*>(context);
  uint32_t sy = y * s->srcHeight / s->height;
  for (uint32_t x = 0; x < s->width; ++x) {
    uint32_t sx = x * s->srcWidth / s->width;
    std::memcpy(row + 3 * x, s->pixels + (size_t(sy) * s->srcWidth + sx) * 3, 3);
  }
}

// Decodes at 1/8 scale into a malloc'ed RGB buffer (free-able on every path).
bool DecodeReduced(DataProducer* image, JSAMPLE** pixels, uint32_t* width, uint32_t* height) {
  jpeg_decompress_struct dinfo;
  ErrorTrap trap;
  auto* src = static_cast<ProducerSource*>(std::calloc(1, sizeof(ProducerSource)));
  if (!src) return false;
  *pixels = nullptr;
  dinfo.err = jpeg_std_error(&trap.base);
  trap.base.error_exit = OnJpegError;
  trap.base.emit_message = OnJpegMessage;
  if (setjmp(trap.jump)) {
    jpeg_destroy_decompress(&dinfo);
    std::free(src);
    std::free(*pixels);
    *pixels = nullptr;
    return false;
  }
  jpeg_create_decompress(&dinfo);
  src->producer = image;
  src->base.init_source = InitSource;
  src->base.fill_input_buffer = FillInput;
  src->base.skip_input_data = SkipInput;
  src->base.resync_to_restart = jpeg_resync_to_restart;
  src->base.term_source = TermSource;
  dinfo.src = &src->base;
  jpeg_read_header(&dinfo, TRUE);
  dinfo.out_color_space = JCS_RGB;
  dinfo.scale_num = 1;
  dinfo.scale_denom = 8;
  jpeg_start_decompress(&dinfo);
  uint32_t w = dinfo.output_width, h = dinfo.output_height;
  // A thumbnail needs little: a reduced image above 2048 pixels a side is
  // refused rather than decoded (uploads can claim any dimensions).
  if (w == 0 || h == 0 || w > 2048 || h > 2048 || dinfo.output_components != 3) {
    jpeg_destroy_decompress(&dinfo);
    std::free(src);
    return false;
  }
  *pixels = static_cast<JSAMPLE*>(std::malloc(size_t(w) * h * 3));
  if (!*pixels) {
    jpeg_destroy_decompress(&dinfo);
    std::free(src);
    return false;
  }
  while (dinfo.output_scanline < dinfo.output_height) {
    JSAMPROW rows[1] = {*pixels + size_t(dinfo.output_scanline) * w * 3};
    jpeg_read_scanlines(&dinfo, rows, 1);
  }
  jpeg_finish_decompress(&dinfo);
  jpeg_destroy_decompress(&dinfo);
  std::free(src);
  *width = w;
  *height = h;
  return true;
}

}  // namespace

bool MakeJpegImage(uint32_t width, uint32_t height, uint32_t seed, std::vector<uint8_t>* jpeg) {
  if (width == 0 || height == 0 || width > 8192 || height > 8192) return false;
  Pattern p{width, height, seed};
  return EncodeToVector(width, height, FillPattern, &p, jpeg);
}

bool MakeViewfinderFrame(uint32_t width, uint32_t height, uint32_t frame, std::vector<uint8_t>* jpeg) {
  if (width == 0 || height == 0 || width > 8192 || height > 8192) return false;
  Pattern p{width, height, frame};
  return EncodeToVector(width, height, FillViewfinder, &p, jpeg);
}

bool ReadJpegDimensions(DataProducer* image, uint32_t* width, uint32_t* height) {
  // Not cleared: only the n bytes read are looked at.
  constexpr size_t kHeadSize = 65536;
  const auto head = std::make_unique_for_overwrite<uint8_t[]>(kHeadSize);
  size_t n = 0;
  while (n < kHeadSize) {
    size_t got = image->Read(head.get() + n, kHeadSize - n);
    if (got == 0) break;
    n += got;
  }
  if (n < 4 || head[0] != 0xFF || head[1] != 0xD8) return false;
  size_t at = 2;
  while (at + 4 <= n) {
    if (head[at] != 0xFF) return false;
    uint8_t marker = head[at + 1];
    if (marker == 0xFF) { ++at; continue; }
    size_t length = size_t(head[at + 2]) << 8 | head[at + 3];
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                 marker != 0xCC;
    if (frame) {
      if (at + 9 > n) return false;
      *height = uint32_t(head[at + 5]) << 8 | head[at + 6];
      *width = uint32_t(head[at + 7]) << 8 | head[at + 8];
      return true;
    }
    if (length < 2) return false;
    at += 2 + length;
  }
  return false;
}

bool MakeJpegThumbnail(DataProducer* image, std::vector<uint8_t>* thumb, uint32_t* width,
                       uint32_t* height) {
  JSAMPLE* pixels = nullptr;
  uint32_t w = 0, h = 0;
  if (!DecodeReduced(image, &pixels, &w, &h)) return false;
  uint32_t tw = kThumbMaxWidth, th = kThumbMaxHeight;
  if (uint64_t(w) * kThumbMaxHeight > uint64_t(h) * kThumbMaxWidth) {
    th = uint32_t(uint64_t(h) * kThumbMaxWidth / w);
  } else {
    tw = uint32_t(uint64_t(w) * kThumbMaxHeight / h);
  }
  if (tw > w) tw = w;
  if (th > h) th = h;
  if (tw == 0) tw = 1;
  if (th == 0) th = 1;
  Scaled s{pixels, w, h, tw, th};
  bool ok = EncodeToVector(tw, th, FillScaled, &s, thumb);
  std::free(pixels);
  if (ok) {
    *width = tw;
    *height = th;
  }
  return ok;
}

}  // namespace virtualcam
