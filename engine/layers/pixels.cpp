// Pixel work on layer images: mixing, copying, alpha masks and fills, every
// rectangle clipped to the images involved; and the mask image reader.
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/bytes.h"
#include "layers/layers.h"

namespace rovel {
namespace {

// A sprite's pixels for the length of one operation.
class Pixels {
 public:
  // Locks the sprite for the object's lifetime. Width and height are the smaller of the sprite's
  // info and the locked buffer, while rows step by the buffer's width.
  explicit Pixels(KivSprite* sprite) : sprite_(sprite) {
    if (!sprite) return;
    KivSpriteInfo info{};
    // When the info or the lock fails, data_ stays null, ok() is false and the destructor unlocks
    // nothing.
    if (!KivSpriteGetInfo(sprite, &info)) return;
    int alloc_w = 0, alloc_h = 0;
    data_ = KivSpriteLock(sprite, &alloc_w, &alloc_h);
    if (!data_) return;
    stride_ = alloc_w;
    width_ = std::min(info.width, alloc_w);
    height_ = std::min(info.height, alloc_h);
  }
  ~Pixels() {
    if (data_) KivSpriteUnlock(sprite_);
  }
  Pixels(const Pixels&) = delete;
  Pixels& operator=(const Pixels&) = delete;
  // An empty picture is not ok, so callers do no work on it.
  bool ok() const { return data_ && width_ > 0 && height_ > 0; }
  int width() const { return width_; }
  int height() const { return height_; }
  uint32_t* row(int y) { return data_ + static_cast<size_t>(y) * stride_; }

 private:
  KivSprite* sprite_;
  uint32_t* data_ = nullptr;
  int stride_ = 0;
  int width_ = 0;
  int height_ = 0;
};

// Clips a copy of (w x h) from (sx, sy) in a source of sw x sh to (dx, dy) in
// a destination of dw x dh. False when nothing is left.
bool clip(int& dx, int& dy, int& sx, int& sy, int& w, int& h, int dw, int dh, int sw, int sh) {
  // Works in 64 bits, so starts near the int limits cannot overflow while they are moved.
  int64_t x0 = dx, y0 = dy, u0 = sx, v0 = sy, ww = w, hh = h;
  if (ww <= 0 || hh <= 0) return false;
  // A negative destination start moves the source start with it: dx = -10, sx = 0, w = 100 become
  // dx = 0, sx = 10, w = 90.
  if (x0 < 0) {
    u0 -= x0;
    ww += x0;
    x0 = 0;
  }
  if (y0 < 0) {
    v0 -= y0;
    hh += y0;
    y0 = 0;
  }
  // A negative source start is trimmed the same way, moving the destination start.
  if (u0 < 0) {
    x0 -= u0;
    ww += u0;
    u0 = 0;
  }
  if (v0 < 0) {
    y0 -= v0;
    hh += v0;
    v0 = 0;
  }
  // The size is then cut to what remains in both images from the new starts.
  ww = std::min({ww, int64_t{dw} - x0, int64_t{sw} - u0});
  hh = std::min({hh, int64_t{dh} - y0, int64_t{sh} - v0});
  if (ww <= 0 || hh <= 0) return false;
  dx = static_cast<int>(x0);
  dy = static_cast<int>(y0);
  sx = static_cast<int>(u0);
  sy = static_cast<int>(v0);
  w = static_cast<int>(ww);
  h = static_cast<int>(hh);
  return true;
}

}  // namespace

bool mix_sprite(KivSprite* dst, int dx, int dy, int w, int h, KivSprite* src, int sx, int sy) {
  // A sprite is never mixed into itself; false is returned.
  if (dst == src) return false;
  Pixels d(dst), s(src);
  if (!d.ok() || !s.ok()) return false;
  if (!clip(dx, dy, sx, sy, w, h, d.width(), d.height(), s.width(), s.height())) return false;
  for (int j = 0; j < h; ++j) {
    uint32_t* out = d.row(dy + j) + dx;
    const uint32_t* in = s.row(sy + j) + sx;
    for (int i = 0; i < w; ++i) {
      // The source alpha a weights the source colour; a = 0 leaves the pixel untouched.
      const uint32_t a = in[i] >> 24;
      if (!a) continue;
      // The destination keeps its own alpha.
      uint32_t v = out[i] & 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        // The blend divides by 256, not 255: with a = 255, a source 200 over 0 gives 51000 >> 8 =
        // 199.
        const uint32_t c = ((in[i] >> shift & 0xFF) * a + (out[i] >> shift & 0xFF) * (255 - a)) >> 8;
        v |= c << shift;
      }
      out[i] = v;
    }
  }
  return true;
}

bool copy_sprite(KivSprite* dst, int dx, int dy, KivSprite* src, int sx, int sy, int w, int h) {
  if (dst == src) {
    // Within one picture the rectangle is taken out first, so that rows
    // that overlap are copied as they were.
    Pixels d(dst);
    if (!d.ok() || !clip(dx, dy, sx, sy, w, h, d.width(), d.height(), d.width(), d.height())) return false;
    std::vector<uint32_t> rect(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int j = 0; j < h; ++j)
      std::memcpy(rect.data() + static_cast<size_t>(j) * w, d.row(sy + j) + sx, static_cast<size_t>(w) * 4);
    for (int j = 0; j < h; ++j)
      std::memcpy(d.row(dy + j) + dx, rect.data() + static_cast<size_t>(j) * w, static_cast<size_t>(w) * 4);
    return true;
  }
  Pixels d(dst), s(src);
  if (!d.ok() || !s.ok()) return false;
  if (!clip(dx, dy, sx, sy, w, h, d.width(), d.height(), s.width(), s.height())) return false;
  for (int j = 0; j < h; ++j) std::memcpy(d.row(dy + j) + dx, s.row(sy + j) + sx, static_cast<size_t>(w) * 4);
  return true;
}

bool mask_sprite_alpha(KivSprite* dst, int dx, int dy, int w, int h, const MaskImage& mask, int mx, int my) {
  Pixels d(dst);
  if (!d.ok() || !mask.pixels) return false;
  if (!clip(dx, dy, mx, my, w, h, d.width(), d.height(), mask.width, mask.height)) return false;
  for (int j = 0; j < h; ++j) {
    uint32_t* out = d.row(dy + j) + dx;
    const uint32_t* m = mask.pixels + static_cast<size_t>(my + j) * mask.width + mx;
    for (int i = 0; i < w; ++i) {
      // The mask's lowest byte scales the existing alpha, for example 255 * 128 = 32640 >> 8 =
      // 127; the colour bytes are kept.
      const uint32_t a = ((out[i] >> 24) * (m[i] & 0xFF)) >> 8;
      out[i] = (out[i] & 0x00FFFFFFu) | a << 24;
    }
  }
  return true;
}

bool paint_sprite(KivSprite* sprite, int x, int y, int w, int h, uint32_t colour) {
  Pixels d(sprite);
  if (!d.ok()) return false;
  // An all-zero rectangle means the whole picture.
  if (x == 0 && y == 0 && w == 0 && h == 0) {
    w = d.width();
    h = d.height();
  }
  // The rectangle is clipped as a copy of the picture onto itself, so only the picture's own
  // bounds matter.
  int sx = x, sy = y;
  if (!clip(x, y, sx, sy, w, h, d.width(), d.height(), d.width(), d.height())) return false;
  for (int j = 0; j < h; ++j) std::fill_n(d.row(y + j) + x, w, colour);
  return true;
}

bool read_mask_image(const uint8_t* data, size_t size, MaskImage* out) {
  *out = {};
  // Both headers need 18 bytes; a bitmap is checked against 54 below.
  if (!data || size < 18) return false;
  int64_t width = 0, height = 0, offset = 0;
  int bpp = 0;
  const uint8_t* palette = nullptr;
  size_t palette_entries = 0;
  bool bmp = size >= 2 && data[0] == 'B' && data[1] == 'M';
  if (bmp) {
    if (size < 54) return false;
    width = static_cast<int32_t>(load_u32(data + 18));
    // Sizes are read as signed, so a bitmap with a negative height fails the check below.
    height = static_cast<int32_t>(load_u32(data + 22));
    bpp = data[28];
    offset = load_u32(data + 10);
    palette = data + 54;
    // Palette entries are the 4-byte entries between the 54-byte header and the pixel offset.
    palette_entries = offset > 54 ? static_cast<size_t>(offset - 54) / 4 : 0;
  } else {
    if (data[1] == 1) return false;  // colour-mapped TGA
    // Width and height are little-endian 16-bit fields.
    width = data[12] | data[13] << 8;
    height = data[14] | data[15] << 8;
    bpp = data[16];
    offset = 18;
  }
  // The 16384 limit keeps width * height * 4 at no more than 2^30, within the int that the
  // allocation takes.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
  if (bpp != 8 && bpp != 24 && bpp != 32) return false;
  const int64_t bytes = bpp / 8;
  int64_t row = width * bytes;
  // Bitmap rows are padded to 4 bytes at every depth, as the format has it.
  if (bmp) row = (row + 3) & ~int64_t{3};
  // Dividing the bytes left by the row length, instead of multiplying, keeps this check from
  // overflowing.
  if (offset < 0 || static_cast<uint64_t>(offset) > size ||
      (static_cast<int64_t>(size) - offset) / row < height)
    return false;
  auto* pixels = static_cast<uint32_t*>(KivMemoryAlloc(static_cast<int>(width * height * 4), 0));
  if (!pixels) return false;
  for (int64_t y = 0; y < height; ++y) {
    // The file's first row is the image's bottom row.
    const uint8_t* in = data + offset + y * row;
    uint32_t* line = pixels + (height - 1 - y) * width;
    for (int64_t x = 0; x < width; ++x) {
      uint32_t v = 0;
      if (bpp == 8) {
        const uint8_t i = in[x];
        if (bmp) {
          // An index outside the palette, or one past the end of the data, gives opaque black.
          if (i < palette_entries && palette + i * 4 + 3 < data + size) {
            const uint8_t* p = palette + i * 4;
            v = 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0];
          } else {
            v = 0xFF000000u;
          }
        } else {
          // An 8-bit TGA pixel is grey: its value fills all three colour bytes, fully opaque.
          v = 0xFF000000u | i << 16 | i << 8 | i;
        }
      } else if (bpp == 24) {
        const uint8_t* p = in + x * 3;
        // 24-bit pixels are stored blue, green, red and become opaque ARGB.
        v = 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0];
      } else {
        // 32-bit pixels keep the file's own alpha byte.
        v = load_u32(in + x * 4);
      }
      line[x] = v;
    }
  }
  // out is filled only on success; after any failure it stays zeroed from the first line.
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  out->pixels = pixels;
  return true;
}

}  // namespace rovel
