#include "jpeg_maker.h"

#include <algorithm>
#include <cstring>
#include <memory>

// Debian's header-only codecs, the same on every host; nothing of them is
// exported, and only JPEG is built in.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace virtualcam {
namespace {

constexpr int kQuality = 85;
// A thumbnail is made from the whole decoded image: an upload that claims
// more pixels than a large camera's is refused rather than decoded.
constexpr uint64_t kMaxDecodedPixels = 64ull * 1000 * 1000;

using Fill = void (*)(const void*, uint32_t, uint8_t*);

void Append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// Renders the rows that fill() draws and encodes them.
bool EncodeToVector(uint32_t width, uint32_t height, Fill fill, const void* context,
                    std::vector<uint8_t>* jpeg) {
  std::vector<uint8_t> pixels(size_t(width) * height * 3);
  for (uint32_t y = 0; y < height; ++y) fill(context, y, pixels.data() + size_t(y) * width * 3);
  jpeg->clear();
  return stbi_write_jpg_to_func(Append, jpeg, int(width), int(height), 3, pixels.data(),
                                kQuality) != 0 &&
         !jpeg->empty();
}

struct Pattern {
  uint32_t width, height, seed;
};

void FillPattern(const void* context, uint32_t y, uint8_t* row) {
  const auto* p = static_cast<const Pattern*>(context);
  static const uint8_t kBars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235},
                                      {16, 235, 16},   {235, 16, 235}, {235, 16, 16},
                                      {16, 16, 235},   {16, 16, 16}};
  for (uint32_t x = 0; x < p->width; ++x) {
    uint8_t* px = row + 3 * x;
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

void FillViewfinder(const void* context, uint32_t y, uint8_t* row) {
  const auto* p = static_cast<const Pattern*>(context);
  // The bottom rows spell the frame number in 32 black and white cells, so
  // that no two frames look alike: the moving block alone repeats its picture
  // every 40 frames at some phases, and a viewer that compares two frames
  // taken that far apart would see the camera stand still.
  const uint32_t strip = p->height / 30 ? p->height / 30 : 1;
  if (y >= p->height - strip) {
    const uint32_t cell = p->width / 32 ? p->width / 32 : 1;
    for (uint32_t x = 0; x < p->width; ++x) {
      const uint32_t bit = x / cell;
      const uint8_t v = bit < 32 && ((p->seed >> (31 - bit)) & 1) ? 235 : 16;
      std::memset(row + 3 * x, v, 3);
    }
    return;
  }
  const uint32_t block = p->height / 4 ? p->height / 4 : 1;
  // One pass across the frame every 40 frames, bouncing up and down as it goes.
  const uint32_t left = (p->seed * 8) % (p->width ? p->width : 1);
  const uint32_t phase = (p->seed / 4) % 8;
  const uint32_t top = (p->height - block) * (phase < 4 ? phase : 8 - phase) / 4;
  const bool inRows = y >= top && y < top + block;
  for (uint32_t x = 0; x < p->width; ++x) {
    uint8_t* px = row + 3 * x;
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
  const uint8_t* pixels;  // source, RGB
  uint32_t srcWidth, srcHeight, width, height;
};

void FillScaled(const void* context, uint32_t y, uint8_t* row) {
  const auto* s = static_cast<const Scaled*>(context);
  uint32_t sy = y * s->srcHeight / s->height;
  for (uint32_t x = 0; x < s->width; ++x) {
    uint32_t sx = x * s->srcWidth / s->width;
    std::memcpy(row + 3 * x, s->pixels + (size_t(sy) * s->srcWidth + sx) * 3, 3);
  }
}

// Feeds the decoder from a producer: first the bytes already read, then the rest.
struct ProducerReader {
  DataProducer* producer;
  const uint8_t* head;
  size_t headSize, headAt = 0;
  bool ended = false;

  static int Read(void* user, char* data, int size) {
    auto* r = static_cast<ProducerReader*>(user);
    size_t n = 0;
    if (r->headAt < r->headSize) {
      n = std::min(size_t(size), r->headSize - r->headAt);
      std::memcpy(data, r->head + r->headAt, n);
      r->headAt += n;
      return int(n);
    }
    n = r->producer->Read(data, size_t(size));
    if (n == 0) r->ended = true;
    return int(n);
  }
  static void Skip(void* user, int n) {
    char scratch[4096];
    while (n > 0) {
      int got = Read(user, scratch, std::min(n, int(sizeof scratch)));
      if (got <= 0) return;
      n -= got;
    }
  }
  static int Eof(void* user) { return static_cast<ProducerReader*>(user)->ended; }
};

// Decodes the whole image into RGB (freed with stbi_image_free).
bool DecodeWhole(DataProducer* image, uint8_t** pixels, uint32_t* width, uint32_t* height) {
  std::vector<uint8_t> head(65536);
  size_t n = 0;
  while (n < head.size()) {
    size_t got = image->Read(head.data() + n, head.size() - n);
    if (got == 0) break;
    n += got;
  }
  head.resize(n);
  MemoryProducer headReader(head);
  uint32_t w = 0, h = 0;
  if (!ReadJpegDimensions(&headReader, &w, &h) || w == 0 || h == 0 ||
      uint64_t(w) * h > kMaxDecodedPixels) {
    return false;
  }
  ProducerReader reader{image, head.data(), n};
  stbi_io_callbacks callbacks{ProducerReader::Read, ProducerReader::Skip, ProducerReader::Eof};
  int x = 0, y = 0, components = 0;
  *pixels = stbi_load_from_callbacks(&callbacks, &reader, &x, &y, &components, 3);
  if (!*pixels) return false;
  if (x <= 0 || y <= 0 || uint32_t(x) != w || uint32_t(y) != h) {
    stbi_image_free(*pixels);
    *pixels = nullptr;
    return false;
  }
  *width = w;
  *height = h;
  return true;
}

// The image at an eighth of its size, each pixel the mean of its 8 x 8 block
// (the edge blocks of what they hold): the scale a thumbnail is cut from.
bool DecodeReduced(DataProducer* image, std::vector<uint8_t>* pixels, uint32_t* width,
                   uint32_t* height) {
  uint8_t* whole = nullptr;
  uint32_t w = 0, h = 0;
  if (!DecodeWhole(image, &whole, &w, &h)) return false;
  const uint32_t rw = (w + 7) / 8, rh = (h + 7) / 8;
  // A thumbnail needs little: a reduced image above 2048 pixels a side is
  // refused rather than made (uploads can claim any dimensions).
  if (rw > 2048 || rh > 2048) {
    stbi_image_free(whole);
    return false;
  }
  pixels->assign(size_t(rw) * rh * 3, 0);
  for (uint32_t by = 0; by < rh; ++by) {
    for (uint32_t bx = 0; bx < rw; ++bx) {
      uint32_t sum[3] = {0, 0, 0}, count = 0;
      for (uint32_t y = by * 8; y < h && y < by * 8 + 8; ++y) {
        for (uint32_t x = bx * 8; x < w && x < bx * 8 + 8; ++x) {
          const uint8_t* px = whole + (size_t(y) * w + x) * 3;
          for (int c = 0; c < 3; ++c) sum[c] += px[c];
          ++count;
        }
      }
      uint8_t* out = pixels->data() + (size_t(by) * rw + bx) * 3;
      for (int c = 0; c < 3; ++c) out[c] = uint8_t((sum[c] + count / 2) / count);
    }
  }
  stbi_image_free(whole);
  *width = rw;
  *height = rh;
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
  std::vector<uint8_t> pixels;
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
  Scaled s{pixels.data(), w, h, tw, th};
  bool ok = EncodeToVector(tw, th, FillScaled, &s, thumb);
  if (ok) {
    *width = tw;
    *height = th;
  }
  return ok;
}

}  // namespace virtualcam
